// One builder run against a fake builder that misbehaves: its outcome, the
// lines that reach the page, and that no run hangs or leaves processes.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <sstream>

#include "buildrun/build_state.h"
#include "buildrun/builder_run.h"
#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

namespace {

// The command line every run logs first. Each case in OutcomesAndLines expects it at index 0, and
// that is why the sorts there start one element in.
const std::string kRunLine = log_event("> python -m tools.qor.build_install --mode files");

// Adds to BuildFixture the builder's paths and one call that runs the build module with "--mode
// files". The fixture's host and running state are what the tests inspect afterwards.
struct RunFixture : BuildFixture {
    // Three paths, given in the order BuilderPaths is brace-initialised: the interpreter under the
    // builder's python/bin, the game code folder, and the builder's tools folder.
    buildrun::BuilderPaths paths() const {
        return {builder() / "python" / "bin" / "python3", game_code(), builder() / "tools"};
    }
    // Runs on the calling thread until the builder and its output have finished. The outcome is
    // empty on success or carries the error text, and outcome_text turns it into "ok" or "error:
    // …". The config passed is install()/config.toml.
    std::expected<void, std::string> run() {
        return buildrun::run_builder(host, *running, paths(), install() / "config.toml", buildrun::kBuildModule,
                                     {"--mode", "files"});
    }
};

// The run on a thread of its own, for tests that act while it runs. Should
// the test stop early, the builder is stopped so the run can end.
class AsyncRun {
public:
    // The lambda holds the fixture by reference, so each test declares its AsyncRun after the
    // fixture. That way the run is torn down first.
    explicit AsyncRun(RunFixture& f) : f_(f), outcome_(std::async(std::launch::async, [&f] { return f.run(); })) {}
    ~AsyncRun() {
        // A std::async future blocks in its own destructor until the task ends, so a run still
        // going would hang the test. wait_for(0s) only polls, and cancelling first lets that wait
        // end. valid() is false once outcome() has taken the result, so a finished and collected
        // run is left alone.
        if (outcome_.valid() && outcome_.wait_for(0s) != std::future_status::ready) buildrun::cancel_build(*f_.running);
    }
    // Only waits, without taking the result, so it can be called several times before outcome().
    bool ends_within(std::chrono::milliseconds limit) { return outcome_.wait_for(limit) == std::future_status::ready; }
    // get() may be called once. Afterwards the future is invalid, and the destructor skips the
    // cancel.
    std::expected<void, std::string> outcome() { return outcome_.get(); }

private:
    RunFixture& f_;
    std::future<std::expected<void, std::string>> outcome_;
};

// Two lowercase hex digits per byte, high nibble first. For example 'a' (0x61) gives "61" and "\n"
// (0x0a) gives "0a". It appends readable text to the byte strings of out_hex actions.
std::string hex(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        const char* digits = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Maps an outcome to the text the cases compare against, so a mismatch prints the error message
// itself.
std::string outcome_text(const std::expected<void, std::string>& outcome) {
    return outcome ? std::string("ok") : "error: " + outcome.error();
}

}  // namespace

// Each case scripts the fake builder's "build" actions and runs it synchronously. It then checks
// the outcome text, every logged event, and that no child is left recorded.
TEST(RunBuilder, OutcomesAndLines) {
    struct Case {
        const char* name;
        Json actions;
        std::string outcome;
        std::vector<std::string> lines;  // the events after the run's own line
    };
    // Twelve error lines and then exit code 4. The failure keeps only the last eight, so it starts
    // at e5 (12 − 8 + 1).
    Json twelve = Json::array();
    for (int i = 1; i <= 12; ++i) twelve.push_back({{"err", "e" + std::to_string(i)}});
    twelve.push_back({{"exit", 4}});
    const Case cases[] = {
        {"prints nothing and succeeds", Json::array(), "ok", {}},
        {"exits with 1 and says nothing on standard error",
         {{{"exit", 1}}},
         "error: tools.qor.build_install failed",
         {}},
        {"error output becomes the failure",
         {{{"err", "first"}}, {{"err", ""}}, {{"err", "last"}}, {{"exit", 2}}},
         "error: first\n\nlast",
         {log_event("first"), log_event(""), log_event("last")}},
        {"twelve error lines: the last eight", twelve, "error: e5\ne6\ne7\ne8\ne9\ne10\ne11\ne12",
         [] {
             // All twelve lines are still logged, even though only eight reach the error text.
             std::vector<std::string> lines;
             for (int i = 1; i <= 12; ++i) lines.push_back(log_event("e" + std::to_string(i)));
             return lines;
         }()},
        {"error output of a successful run is only logged",
         {{{"err", "warning: slow disk"}}},
         "ok",
         {log_event("warning: slow disk")}},
        {"line ends: CRLF, one CR dropped, a last line without LF",
         {{{"out_hex", "610d0a620d0d0a0d0a63"}}},
         "ok",
         {log_event("a"), log_event("b\r"), log_event(""), log_event("c")}},
        {"a CR ends a line only before LF, also at the end of the stream",
         {{{"out_hex", "630d"}}, {{"err_hex", "640d"}}},
         "ok",
         {log_event("c\r"), log_event("d\r")}},
        {"a line that is not UTF-8 ends the reading; the exit code still decides",
         {{{"out", "before"}}, {{"out_hex", "c3280a" + hex("after\n")}}, {{"exit", 0}}},
         "ok",
         {log_event("before")}},
        {"the same, failing",
         {{{"out", "before"}}, {{"out_hex", "eda0800a" + hex("@step x done\n")}}, {{"exit", 3}}},
         "error: tools.qor.build_install failed",
         {log_event("before")}},
        {"bad UTF-8 on standard error ends only that stream",
         {{{"err", "kept"}}, {{"err_hex", "ff0a"}}, {{"out", "still read"}}, {{"exit", 0}}},
         "ok",
         {log_event("kept"), log_event("still read")}},
        {"a builder ending with a negative code",
         {{{"out", "@step compile start"}}, {{"exit", -11}}},
         "error: tools.qor.build_install failed",
         {step_event("compile", "start")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no script, events or child state carry over between cases.
        RunFixture f;
        f.script({{"build", c.actions}});
        auto outcome = f.run();
        EXPECT_EQ(outcome_text(outcome), c.outcome);
        // The expected events are the run line followed by the case's own lines.
        std::vector<std::string> expected{kRunLine};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        auto events = f.events();
        // Standard output and error are read on two threads: compare each stream's order.
        std::sort(events.begin() + 1, events.end());
        // Both vectors are sorted from their second element only. The comparison then ignores how
        // the two streams' lines interleave, while the run line must still come first.
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(events, expected);
        // After the run returns, the running state must no longer hold a child.
        EXPECT_FALSE(f.running->child.has_value());
    }
}

// 3 << 20 is 3,145,728 bytes of 'x', followed by a two-byte character. The logged line is 1 << 20
// = 1,048,576 x's, and the rest of that line is dropped. The following "after" still arrives
// whole, giving three events: the run line, the cut line and "after".
TEST(RunBuilder, AnEnormousLineIsCutAndTheNextComesWhole) {
    RunFixture f;
    f.script({{"build", {{{"out", std::string(3 << 20, 'x') + "\xC3\xA9"}}, {{"out", "after"}}}}});
    ASSERT_EQ(outcome_text(f.run()), "ok");
    auto events = f.host.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].payload, json_text(std::string(1 << 20, 'x')));
    EXPECT_EQ(events[2].payload, json_text("after"));
}

// (1 << 20) − 1 = 1,048,575 x's, so the character's two bytes straddle the limit. The whole
// character and the text after it are dropped, never half of it.
TEST(RunBuilder, CutAtACharacterBoundary) {
    RunFixture f;
    // The limit falls inside the two-byte character.
    f.script({{"build", {{{"out", std::string((1 << 20) - 1, 'x') + "\xC3\xA9 and more"}}}}});
    ASSERT_EQ(outcome_text(f.run()), "ok");
    auto events = f.host.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload, json_text(std::string((1 << 20) - 1, 'x')));
}

// The stop flag is set before the run starts. The run must refuse with "cancelled", log nothing,
// and leave the fake builder's record file uncreated.
TEST(RunBuilder, RefusesToStartAfterAStop) {
    RunFixture f;
    f.running->cancel = true;
    EXPECT_EQ(outcome_text(f.run()), "error: cancelled");
    EXPECT_TRUE(f.events().empty());
    EXPECT_FALSE(fs::exists(f.record_file()));
}

TEST(RunBuilder, AStopWinsOverASuccessfulExit) {
    RunFixture f;
    fs::path started = f.dir() / "started", go = f.dir() / "go";
    // The builder touches "started" and then waits for "go". This lets the test set the stop flag
    // while the builder is surely running, and only then let it exit with 0.
    f.script({{"build", {{{"touch", started.string()}}, {{"wait_for", go.string()}}, {{"exit", 0}}}}});
    AsyncRun run(f);
    ASSERT_TRUE(wait_until([&] { return fs::exists(started); }, kPatience));
    f.running->cancel = true;
    write_file(go, "");
    ASSERT_TRUE(run.ends_within(kPatience));
    // The builder exited with 0, but the stop set earlier still decides the outcome.
    EXPECT_EQ(outcome_text(run.outcome()), "error: cancelled");
}

TEST(RunBuilder, CancelEndsBuildersThatHoldTheirOutputOrCloseIt) {
    struct Case {
        const char* name;
        bool close_output;
    };
    // Two shapes of hanging builder: one keeps its output open, the other closes it first. The
    // output's end therefore cannot be what ends the run.
    for (const Case& c : {Case{"hangs with its output open", false}, Case{"closes its output, then hangs", true}}) {
        SCOPED_TRACE(c.name);
        RunFixture f;
        fs::path pids = f.pid_file("pids");
        Json actions = Json::array({{{"out", "working"}}});
        if (c.close_output) actions.push_back({{"close_output", true}});
        actions.push_back({{"hang", pids.string()}});
        f.script({{"build", actions}});
        AsyncRun run(f);
        // The test expects two pids noted in the file before it stops the run. Each must be gone
        // within kPatience afterwards.
        auto tree = f.wait_for_pids(pids);
        ASSERT_EQ(tree.size(), 2u);
        buildrun::cancel_build(*f.running);
        ASSERT_TRUE(run.ends_within(kPatience)) << "the run did not end after the stop";
        EXPECT_EQ(outcome_text(run.outcome()), "error: cancelled");
        for (int pid : tree)
            EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, kPatience)) << "still running: " << pid;
    }
}

TEST(RunBuilder, CancelEndsARunWhoseOutputOutlivesTheBuilder) {
    // The builder ends at once but leaves a process that holds its output.
    RunFixture f;
    fs::path pid = f.pid_file("orphan.pid");
    f.script({{"build", {{{"out", "starting a compile server"}}, {{"orphan", pid.string()}}}}});
    AsyncRun run(f);
    // Waits until the leftover process has noted its pid, so the builder has done its part.
    ASSERT_TRUE(wait_until([&] { return !noted_pids(pid).empty(); }, kPatience));
    // For 500 ms the run must not end. Its end waits on the output that the leftover process still
    // holds, not on the builder's exit.
    EXPECT_FALSE(run.ends_within(500ms)) << "the output has not ended yet";
    buildrun::cancel_build(*f.running);
    ASSERT_TRUE(run.ends_within(kPatience)) << "the run did not end after the stop";
    EXPECT_EQ(outcome_text(run.outcome()), "error: cancelled");
}

TEST(RunBuilder, NothingOfTheBuildersGroupOutlivesTheRun) {
    // The builder notes itself, starts a child and ends at once. A child that
    // holds the builder's output keeps the run going until a stop; one that
    // does not lets the run end by itself, often before the stop comes.
    std::mt19937 random(std::random_device{}());
    // 40 attempts, where even attempts have the child hold the output and odd ones run it quiet.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const bool holds_output = attempt % 2 == 0;
        // Counted from the moment the builder noted itself, as the time
        // Python takes to start varies with the machine's load.
        const auto moment = std::chrono::milliseconds(random() % 300);
        SCOPED_TRACE(std::string(holds_output ? "the child holds the output" : "the child's output goes nowhere") +
                     ", stopped " + std::to_string(moment.count()) + " ms after the builder started");
        RunFixture f;
        fs::path child = f.dir() / "child.pid";
        f.script({{"build", {{{"orphan", child.string()}, {"quiet", !holds_output}}}}});
        AsyncRun run(f);
        // The record file appears once the builder has noted itself, and the delay counts from
        // that point.
        ASSERT_TRUE(wait_until([&] { return fs::exists(f.record_file()); }, kPatience));
        std::this_thread::sleep_for(moment);
        buildrun::cancel_build(*f.running);
        ASSERT_TRUE(run.ends_within(kPatience)) << "the run did not end after the stop";
        // The result is not checked, because a quiet child may let the run end with "ok" before
        // the stop arrives.
        run.outcome();
        std::istringstream lines(read_file(f.record_file()));
        for (std::string line; std::getline(lines, line);) {
            Json noted = Json::parse(line, nullptr, false);  // a line cut short by the stop does not parse
            if (!noted.is_object() || !noted.contains("pid")) continue;
            // Each noted pid is taken as a process group id, and that group must empty within
            // kPatience.
            const int group = noted["pid"].get<int>();
            EXPECT_TRUE(wait_until([&] { return running_in_group(group).empty(); }, kPatience))
                << "still running in the builder's group: " << ::testing::PrintToString(running_in_group(group));
        }
        // A child still alive is reported, then killed so it does not outlive the test and disturb
        // later attempts.
        for (int pid : noted_pids(child))
            if (!wait_until([&] { return !process_alive(pid); }, kPatience)) {
                ADD_FAILURE() << "the builder's child still runs: " << pid;
                ::kill(pid, SIGKILL);
            }
    }
}
