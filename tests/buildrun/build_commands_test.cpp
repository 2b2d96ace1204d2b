// start_build, cancel_build and builder_bundled through the real dispatcher:
// refusals, the one-build-at-a-time rule, what a build run is given, and
// that nothing a run started outlives its stop or its end.
#include <gtest/gtest.h>

#include <barrier>
#include <random>
#include <thread>

#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

TEST(StartBuild, TwoStartsAtTheSameMomentStartOneBuild) {
    BuildFixture f;
    fs::path go = f.dir() / "go";
    // The build step waits until the go file exists, so the winner stays busy while the second
    // start is tried.
    f.script({{"build", {{{"wait_for", go.string()}}}}});
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Removed each round so the new build blocks again.
        fs::remove(go);
        // Both threads leave the barrier together, so the two starts race on the busy flag.
        std::barrier together(2);
        Result<std::string> answers[2];
        auto call = [&](int i) {
            together.arrive_and_wait();
            invoke_handler("start_build", compact_json(Json{{"plan", f.plan()}}), CommandContext{f.host, f.running},
                           [&answers, i](Result<std::string> result) { answers[i] = std::move(result); });
        };
        std::thread first(call, 0), second(call, 1);
        first.join();
        second.join();
        // Exactly one start and one refusal with this text are wanted; any other error counts for
        // neither and fails both checks.
        int started = 0, refused = 0;
        for (const auto& answer : answers) {
            if (answer.has_value()) ++started;
            else if (answer.error() == "a build is already running") ++refused;
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(refused, 1);
        // Releasing the build and waiting for busy to clear lets the next round start with nothing
        // running.
        write_file(go, "");
        ASSERT_TRUE(wait_until([&] { return !f.running->busy.load(); }, kPatience));
    }
    // busy clears just before build-done goes out: the last round's may still come.
    ASSERT_TRUE(wait_for_events(f.host, "build-done", 8));
    // Exactly 8: one per round, none from a refused start.
    EXPECT_EQ(event_count(f.host, "build-done"), 8u);
}

TEST(StartBuild, RefusalsChangeNothing) {
    BuildFixture f;
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    // Each plan is changed in one way, so the error names that one field.
    Json no_fresh_null = f.plan();
    no_fresh_null["fresh"] = nullptr;
    Json no_install = f.plan();
    no_install.erase("install");
    // Expected texts are matched as parts of the answer, not whole.
    const Case cases[] = {
        {"fresh null", {{"plan", no_fresh_null}}, "invalid type: null, expected a boolean"},
        {"install missing", {{"plan", no_install}}, "missing field `install`"},
        {"not a record", {{"plan", 5}}, "invalid type: integer `5`, expected struct Plan"},
        {"eight values",
         {{"plan", {"files", Json::object(), "/x", true, true, "install", false, 1}}},
         "invalid length 8, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = f.invoke("start_build", compact_json(c.args));
        ASSERT_FALSE(answer.has_value());
        EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
        // A refusal must leave busy clear and send no event.
        EXPECT_FALSE(f.running->busy.load());
        EXPECT_TRUE(f.host.events().empty());
    }
}

TEST(StartBuild, PlanReadsWithoutFreshAndWithExtraKeysAndAsAnArray) {
    BuildFixture f;
    f.script({{"build", {{{"out", "built"}}}}});
    Json without_fresh = f.plan({{"somethingElse", 1}});
    without_fresh.erase("fresh");
    // Six values in the order of the plan's fields; the eight-value case above shows that a longer
    // array is refused.
    Json as_array = Json::array({"files", Json::object(), f.install().string(), true, true, "install"});
    for (const Json& plan : {without_fresh, as_array}) {
        SCOPED_TRACE(compact_json(plan));
        // This plan's build's own end, not the one the plan before it recorded.
        const std::size_t ended = event_count(f.host, "build-done");
        auto answer = f.start(plan);
        ASSERT_TRUE(answer.has_value()) << answer.error();
        ASSERT_TRUE(wait_for_events(f.host, "build-done", ended + 1));
        EXPECT_FALSE(f.running->busy.load());
    }
}

TEST(StartBuild, RefusedWhileTheGameOfThatInstallRuns) {
    BuildFixture f;
    // A built game that is running: its file cannot be opened for writing.
    fs::path game = f.install() / "work" / "build" / "qor.exe";
    fs::create_directories(game.parent_path());
    // Copying sleep gives a process whose name in /proc reads qor.exe; the wait on comm makes sure
    // it runs before the start is tried.
    fs::copy_file("/bin/sleep", game);
    platform::ChildSpec spec;
    spec.program = game;
    spec.args = {"30"};
    auto child = platform::spawn_child(spec);
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(wait_until([&] { return read_file("/proc/" + std::to_string(child->pid) + "/comm") == "qor.exe\n"; },
                           kPatience));

    auto answer = f.start(f.plan());
    ::kill(child->pid, SIGKILL);
    platform::wait_child(*child);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Close the game first, then build again.");
    EXPECT_FALSE(f.running->busy.load());
}

TEST(CancelBuild, WithoutABuildOnlySetsTheStopThatTheNextStartClears) {
    BuildFixture f;
    f.script({{"build", {{{"out", "built"}}}}});
    // A stop with no build answers null and only sets the flag.
    auto answer = f.invoke("cancel_build", "{}");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "null");
    EXPECT_TRUE(f.running->cancel.load());
    // The next build clears the flag as it starts, so it runs to success instead of stopping at
    // once.
    f.build(f.plan());
    EXPECT_EQ(f.events().back(), done_event(true, ""));
    EXPECT_FALSE(f.running->cancel.load());
}

namespace {

// The processes, from /proc, whose environment holds `setting` ("NAME=value").
std::vector<int> processes_with(const std::string& setting) {
    std::vector<int> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string environment = read_file(it->path() / "environ");
        std::istringstream entries(environment);
        // Entries are split on NUL and compared whole, so only the exact setting matches.
        for (std::string entry; std::getline(entries, entry, '\0');)
            if (entry == setting) {
                found.push_back(std::stoi(it->path().filename().string()));
                break;
            }
    }
    return found;
}

// Every process started with `setting` has ended, and the noted ones have
// also been reaped. What still runs is killed, so a failure leaves nothing.
void expect_all_ended(const std::string& setting, const std::vector<int>& noted) {
    // Waits up to 30 s for every marked process to go; survivors are reported, then killed.
    if (!wait_until([&] { return processes_with(setting).empty(); }, 30s)) {
        const std::vector<int> left = processes_with(setting);
        ADD_FAILURE() << "still running: " << ::testing::PrintToString(left);
        for (int pid : left) ::kill(pid, SIGKILL);
    }
    for (int pid : noted)
        EXPECT_TRUE(wait_until([&] { return process_state(pid) == '-'; }, 30s))
            << pid << " is left in state " << process_state(pid);
}

// A setting no other run shares, for the environment of one build's processes.
std::string run_mark(std::mt19937& random) {
    // Example: pid 4242 and draw 17 give QOR_FAKE_MARK=4242-17, so other test processes and
    // earlier attempts do not match.
    return "QOR_FAKE_MARK=" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

}  // namespace

TEST(CancelBuild, NothingOfTheRunOutlivesAStopAlsoAHelperInAGroupOfItsOwn) {
    // The builder starts a helper, waits until it has moved to a process
    // group of its own and ends a moment later. A helper that holds the
    // builder's output keeps the run going until the stop; one that does
    // not lets the run end by itself, often before the stop comes.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 24; ++attempt) {
        // Alternates, so each case gets 12 of the 24 attempts.
        const bool holds_output = attempt % 2 == 0;
        // 0 to 0.199 s; a draw whose remainder is 137 gives 0.137.
        const double builder_ends = static_cast<double>(random() % 200) / 1000;
        // Counted from the moment the helper moved, as the time Python takes
        // to start varies with the machine's load.
        const auto moment = std::chrono::milliseconds(random() % 400);
        SCOPED_TRACE(std::string(holds_output ? "the helper holds the output" : "the helper's output goes nowhere") +
                     ", the builder ends " + std::to_string(builder_ends) + " s and the stop comes " +
                     std::to_string(moment.count()) + " ms after the helper moved");
        const std::string mark = run_mark(random);
        // Set before the fixture, so the builder and its helper inherit the mark in their
        // environment.
        ScopedEnv marked("QOR_FAKE_MARK", mark.substr(mark.find('=') + 1));
        BuildFixture f;
        const fs::path helper = f.pid_file("helper.pids");
        f.script({{"build",
                   {{{"helper", helper.string()}, {"holds_output", holds_output}},
                    {{"wait_for", helper.string()}},
                    {{"sleep", builder_ends}}}}});
        ASSERT_TRUE(f.start(f.plan()).has_value());
        // The helper's pid file appears once it has moved to its own group.
        ASSERT_TRUE(wait_until([&] { return fs::exists(helper); }, 60s)) << "the helper did not start";
        std::this_thread::sleep_for(moment);
        ASSERT_TRUE(f.invoke("cancel_build", "{}").has_value());
        ASSERT_TRUE(f.host.wait_for_event("build-done", 60s)) << "the build did not end after the stop";
        // The noted pids must also be reaped, not only gone from the mark scan.
        expect_all_ended(mark, noted_pids(helper));
    }
}

TEST(StartBuild, NothingOfTheRunOutlivesItsEndAlsoAHelperInAGroupOfItsOwn) {
    // The builder waits until its helper has moved to a group of its own,
    // then ends with success; the build goes on and ends by itself.
    struct Case {
        const char* name;
        bool through_qor_invoke;
    };
    std::mt19937 random(std::random_device{}());
    // The same run both inside the test process and through the qor-invoke tool.
    for (const Case& c : {Case{"in this process", false}, Case{"in qor-invoke", true}}) {
        SCOPED_TRACE(c.name);
        const std::string mark = run_mark(random);
        ScopedEnv marked("QOR_FAKE_MARK", mark.substr(mark.find('=') + 1));
        BuildFixture f;
        const fs::path helper = f.pid_file("helper.pids");
        f.script({{"build", {{{"helper", helper.string()}}, {{"wait_for", helper.string()}}, {{"exit", 0}}}}});
        if (c.through_qor_invoke) {
            const ToolRun run = run_qor_invoke({"--resources", f.resources().string(), "--wait", "60", "start_build",
                                                compact_json(Json{{"plan", f.plan()}})},
                                               {}, 120s);
            // The tool's output must show the build's end event.
            EXPECT_NE(run.out.find("event build-done"), std::string::npos) << run.out;
        } else {
            f.build(f.plan());
        }
        // The pid file must hold two entries; fewer means the helper never got going.
        ASSERT_EQ(noted_pids(helper).size(), 2u) << "the helper did not start";
        expect_all_ended(mark, noted_pids(helper));
    }
}

TEST(BuilderBundled, FollowsThePythonInTheBuilderFolder) {
    BuildFixture f;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* answer;
    };
    const fs::path python = f.builder() / "python" / "bin" / "python3";
    const Case cases[] = {
        {"python there", [] {}, "true"},
        {"python is a folder",
         [&] {
             fs::remove(python);
             fs::create_directory(python);
         },
         "false"},
        {"python gone", [&] { fs::remove(python); }, "false"},
        {"python a plain file", [&] { write_file(python, ""); }, "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto answer = f.invoke("builder_bundled", "{}");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
    }
    // Without resources there is no builder folder to look in, so the answer is false.
    f.host.resources.reset();
    EXPECT_EQ(*f.invoke("builder_bundled", "{}"), "false");
}

TEST(BuilderRunEnvironment, CommandLineFolderAndEnvironment) {
    // CC set in the test process must reach the builder unset, shown as null in env.
    ScopedEnv cc("CC", "a compiler the builder must not see");
    ScopedEnv mark("QOR_FAKE_MARK", "inherited");
    for (bool sdl3 : {false, true}) {
        SCOPED_TRACE(sdl3 ? "with sdl3" : "without sdl3");
        BuildFixture f;
        // The sdl3 folder being there is what sets QOR_SDL3_DIR.
        if (sdl3) fs::create_directories(f.builder() / "sdl3");
        f.script({{"build", {{{"exe", true}}}}});
        f.build(f.plan({{"mode", "folders"}, {"paths", {{"exefs", "/dump/exefs"}}}, {"fsr", false}}));
        auto runs = f.runs();
        // Two runs: build_install, then extract with --dlc-only, both with the same environment.
        ASSERT_EQ(runs.size(), 2u);
        const Json& main = runs[0];
        EXPECT_EQ(main["module"], "build_install");
        EXPECT_EQ(main["args"],
                  Json::array({"--mode", "folders", "--saves", "install", "--exefs", "/dump/exefs", "--romfs", "",
                               "--toolchain", (f.install() / "builder/toolchain").string(), "--no-fsr"}));
        EXPECT_EQ(main["cwd"], f.game_code().string());
        EXPECT_EQ(main["path0"], f.game_code().string());
        // The inherited mark passes through unchanged while CC is removed, so only named settings
        // are changed.
        Json env{{"QOR_CONFIG", (f.install() / "config.toml").string()},
                 {"QOR_PROGRESS", "1"},
                 {"QOR_PROGRESS_FILES", "1"},
                 {"PYTHONIOENCODING", "utf-8"},
                 {"CC", nullptr},
                 {"PYTHONPYCACHEPREFIX", (f.install() / "work" / "pycache").string()},
                 {"QOR_SDL3_DIR", sdl3 ? Json((f.builder() / "sdl3").string()) : Json(nullptr)},
                 {"QOR_FAKE_MARK", "inherited"}};
        EXPECT_EQ(main["env"], env);
        EXPECT_EQ(runs[1]["module"], "extract");
        EXPECT_EQ(runs[1]["args"], Json::array({"--dlc-only"}));
        EXPECT_EQ(runs[1]["env"], env);
        EXPECT_EQ(f.events().back(), done_event(true, ""));
    }
}
