// One build per outcome, through the real dispatcher and the fake builder:
// the whole ordered list of events and build_last.log.
#include <gtest/gtest.h>

#include "buildrun/builder_location.h"
#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

namespace {

// The launcher's echo of the main builder run for the fixture's plan. That plan has mode files and
// saves install, and because the fixture has a builder folder, `--toolchain` points into the
// install's own builder folder. `options` holds what the test's plan turns off, led by a space;
// for example, `" --no-dlss"` when dlss is false, or `""` for the plain plan.
std::string main_run_line(const BuildFixture& f, const std::string& options) {
    return log_event("> python -m tools.qor.build_install --mode files --saves install --toolchain " +
                     (f.install() / "builder/toolchain").string() + options);
}

// The two lines every build logs before any builder run: the launcher's name line and the game
// code folder the build uses.
std::vector<std::string> opening(const BuildFixture& f) {
    return {log_event("QOR Zarore Launcher 1.6.2"), log_event("game code: " + f.game_code().string())};
}

// Takes `a` by value so it can append to its own copy and return it, which lets expected event
// lists be built from pieces.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The log file holds every logged line, and the build ended with busy cleared.
void expect_log_matches_events(const BuildFixture& f) {
    // The log file must get exactly the build-log texts, each ended by a line break, so a line
    // that went to only one of them shows here.
    EXPECT_EQ(read_file(f.log_file()), f.logged_text());
    // busy is cleared before build-done goes out, so after the wait it is already false.
    EXPECT_FALSE(f.running->busy.load());
}

// Both noted pids must end, the builder's and its grandchild's. The grandchild ending shows that
// the whole tree was stopped, not only the direct child.
void expect_tree_ended(const std::vector<int>& pids) {
    // A failed ASSERT returns only from this helper; the calling test goes on with its other
    // checks.
    ASSERT_EQ(pids.size(), 2u) << "the builder never noted its pids";
    for (int pid : pids)
        EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, kPatience)) << "still running: " << pid;
}

// busy as the build thread left it when build-done went out.
class BusyAtDoneHost : public RecordingHost {
public:
    // Reads busy at the moment build-done is emitted, before the event is recorded. A test that
    // waits for build-done then sees busy as it was then, not as it is later.
    void emit(const std::string& event, const std::string& payload) override {
        if (event == "build-done" && running) busy_at_done = running->busy.load();
        RecordingHost::emit(event, payload);
    }
    // Shared with the fixture, so this reads the same Running that the dispatcher updates. While
    // it is null, no busy is read.
    std::shared_ptr<Running> running;
    // Stays empty until a build-done arrives while running is set.
    std::optional<bool> busy_at_done;
};

}  // namespace

// Three add-ons that the dump generator makes; one of them, X.NSP, has an upper-case extension.
// Beside them are a `.nsp` that is no add-on and a file without the extension; only the three may
// end up in the install.
TEST(BuildOutcome, SuccessWithAddons) {
    BuildFixture f;
    fs::path addons = f.dir() / "my dlc";
    make_addon(addons / "upgrade.nsp", 100);
    make_addon(addons / "X.NSP", 2);
    make_addon(addons / "costume.nsp", 3);
    write_file(addons / "junk.nsp", "not an add-on");
    write_file(addons / "notes.txt", "hello");
    // Already in the install: counted, not copied again.
    fs::create_directories(f.install() / "data" / "dlc");
    fs::copy_file(addons / "costume.nsp", f.install() / "data" / "dlc" / "costume.nsp");
    // Cut to 100 bytes, so a second copy of it would show as a different size in the check below.
    fs::resize_file(f.install() / "data" / "dlc" / "costume.nsp", 100);
    // An older game code in the install's store goes once the build is done.
    write_file(f.install() / "builder" / "game" / "0.9.0" / "release.toml", "version = \"0.9.0\"\n");
    // A partial download in the store. It too must be gone, since the store folder must be empty
    // after the build.
    write_file(f.install() / "builder" / "game" / "1.0.0.zip.part", "partial");

    // The main run announces one step, a count and one file's start, progress and end, then writes
    // the exe. The dlc run prints a line and unpacks the three add-on indices the test made.
    f.script({{"build",
               {{{"out", R"(@steps [{"parts":{},"seconds":60,"label":"Compiling","id":"compile"}])"}},
                {{"out", "@step compile start"}},
                {{"out", "@file count 2"}},
                {{"out", "@file start src/a.cpp 42 a.cpp"}},
                {{"out", "@progress compile 1 2 a.cpp"}},
                {{"out", "compiled a.cpp"}},
                {{"out", "@file done src/a.cpp"}},
                {{"out", "@step compile done"}},
                {{"exe", true}}}},
              {"dlc", {{{"out", "unpacking add-ons"}}, {{"unpack", {100, 2, 3}}}}}});
    // dlss false gives `--no-dlss` in the echoed command. fsr stays true, so `--no-fsr` is absent.
    f.build(f.plan({{"paths", {{"dlc", addons.string()}, {"base", "/games/base.nsp"}}}, {"dlss", false}}));

    // build-steps also lists a dlc step that the script never announced. The launcher logs its
    // add-on count before it echoes the extract run. build-file payloads carry every field, with
    // `""` and 0 where the builder gave none.
    EXPECT_EQ(
        f.events(),
        joined(
            opening(f),
            {main_run_line(f, " --no-dlss"),
             R"(build-steps [{"id":"compile","label":"Compiling","parts":{},"seconds":60},{"id":"dlc","label":"Copying DLC","parts":{},"seconds":1}])",
             step_event("compile", "start"), R"(build-file {"kind":"count","key":"","seconds":0,"name":"","n":2})",
             R"(build-file {"kind":"start","key":"src/a.cpp","seconds":42,"name":"a.cpp","n":0})",
             R"(build-progress {"step":"compile","done":1,"total":2,"what":"a.cpp"})", log_event("compiled a.cpp"),
             R"(build-file {"kind":"done","key":"src/a.cpp","seconds":0,"name":"","n":0})",
             step_event("compile", "done"), step_event("dlc", "start"), log_event("3 add-on(s) copied"),
             log_event("> python -m tools.qor.extract --dlc-only"), log_event("unpacking add-ons"),
             step_event("dlc", "done"), done_event(true, "")}));
    expect_log_matches_events(f);

    const fs::path dlc = f.install() / "data" / "dlc";
    EXPECT_TRUE(fs::is_regular_file(dlc / "upgrade.nsp"));
    EXPECT_TRUE(fs::is_regular_file(dlc / "X.NSP"));
    EXPECT_EQ(fs::file_size(dlc / "costume.nsp"), 100u) << "an add-on already there was copied again";
    EXPECT_FALSE(fs::exists(dlc / "junk.nsp"));
    EXPECT_FALSE(fs::exists(dlc / "notes.txt"));
    EXPECT_TRUE(fs::is_regular_file(f.install() / "work" / "build" / "qor.exe"));
    // Both the older version folder and the `.zip.part` must have gone.
    EXPECT_TRUE(fs::is_empty(f.install() / "builder" / "game")) << "the old game code was not pruned";
    for (const char* folder : {"data", "work", "mods", "screenshots", "logs"})
        EXPECT_TRUE(fs::is_directory(f.install() / folder)) << folder;
    EXPECT_EQ(read_file(f.install() / "work" / "icon" / "icon.png"), "png");
    EXPECT_EQ(read_file(f.install() / "work" / "icon" / "qor.ico"), "ico");
    EXPECT_FALSE(fs::exists(f.install() / "work" / "icon" / "icon.jpg"));
}

// Twelve stderr lines, of which the failure message keeps only the last eight, 5 through 12. The
// pause lets the stdout line be logged before the stderr lines begin, which the expected order
// needs.
TEST(BuildOutcome, MainRunFailsWithItsErrorTail) {
    BuildFixture f;
    Json build = Json::array({{{"out", "@step compile start"}}, {{"out", "compile error ahead"}}, {{"sleep", 0.3}}});
    std::vector<std::string> error_lines;
    for (int i = 1; i <= 12; ++i) {
        error_lines.push_back(log_event("error line " + std::to_string(i)));
        build.push_back({{"err", "error line " + std::to_string(i)}});
    }
    build.push_back({{"exit", 1}});
    f.script({{"build", build}});
    f.build(f.plan());

    std::string tail = "error line 5";
    for (int i = 6; i <= 12; ++i) tail += "\nerror line " + std::to_string(i);
    EXPECT_EQ(f.events(),
              joined(joined(opening(f),
                            {main_run_line(f, ""), step_event("compile", "start"), log_event("compile error ahead")}),
                     joined(error_lines, {log_event("the build failed: " + tail), done_event(false, tail)})));
    expect_log_matches_events(f);
    // The script has no recover run, and a plain failing exit must start no other run.
    EXPECT_EQ(f.runs().size(), 1u) << "a failed build ran the builder again";
}

// The hang notes two pids and then waits. cancel answers null at once, the launcher runs
// build_install `--recover`, and the build ends as "cancelled". No failed state is sent for the
// compile step here, unlike the dlc case below.
TEST(BuildOutcome, StopDuringTheMainRunRecoversThenEndsCancelled) {
    BuildFixture f;
    fs::path pids = f.pid_file("main.pids");
    f.script({{"build", {{{"out", "@step compile start"}}, {{"hang", pids.string()}}}},
              {"recover", {{{"out", "putting the install back"}}}}});
    ASSERT_TRUE(f.start(f.plan()).has_value());
    // Waiting for both pids makes sure the stop lands while the main run is in its hang.
    auto tree = f.wait_for_pids(pids);
    auto cancelled = f.invoke("cancel_build", "{}");
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, "null");
    ASSERT_TRUE(f.host.wait_for_event("build-done", kPatience));

    EXPECT_EQ(f.events(),
              joined(opening(f),
                     {main_run_line(f, ""), step_event("compile", "start"),
                      log_event("> python -m tools.qor.build_install --recover"), log_event("putting the install back"),
                      log_event("the build failed: cancelled"), done_event(false, "cancelled")}));
    expect_log_matches_events(f);
    expect_tree_ended(tree);
    // The stop flag stays set after build-done.
    EXPECT_TRUE(f.running->cancel.load()) << "a stopped build keeps its stop until the next start";
}

// The main run only writes the exe, so the events go straight from its echo to the dlc step. The
// stop marks that step failed, and the recover script, which would print "must not run", never
// runs; only build and dlc are recorded.
TEST(BuildOutcome, StopDuringTheAddonUnpackFailsItsStepWithoutRecovery) {
    BuildFixture f;
    fs::path pids = f.pid_file("dlc.pids");
    f.script({{"build", {{{"exe", true}}}},
              {"dlc", {{{"out", "unpacking"}}, {{"hang", pids.string()}}}},
              {"recover", {{{"out", "must not run"}}}}});
    ASSERT_TRUE(f.start(f.plan()).has_value());
    auto tree = f.wait_for_pids(pids);
    ASSERT_TRUE(f.invoke("cancel_build", "{}").has_value());
    ASSERT_TRUE(f.host.wait_for_event("build-done", kPatience));

    EXPECT_EQ(f.events(),
              joined(opening(f), {main_run_line(f, ""), step_event("dlc", "start"),
                                  log_event("> python -m tools.qor.extract --dlc-only"), log_event("unpacking"),
                                  step_event("dlc", "failed"), log_event("the build failed: cancelled"),
                                  done_event(false, "cancelled")}));
    expect_log_matches_events(f);
    expect_tree_ended(tree);
    EXPECT_EQ(f.runs().size(), 2u);
}

// With release.toml gone and fresh asked, the launcher runs the protocol probe. The probe touches
// `asked`, then waits for `answer`, and the stop comes in between. The main run never starts, but
// the recover run still does.
TEST(BuildOutcome, StopDuringTheLaunchersFirstStepsRefusesTheMainRun) {
    BuildFixture f;
    // Without release.toml the launcher asks the game code for its protocol;
    // the stop comes while it waits for that answer.
    fs::remove(f.game_code() / "release.toml");
    write_file(f.game_code() / "VERSION", "1.0.0\n");
    fs::path asked = f.dir() / "asked", answer = f.dir() / "answer";
    f.script({{"protocol", {{{"touch", asked.string()}}, {{"wait_for", answer.string()}}, {{"out", "2"}}}},
              {"build", {{{"out", "must not run"}}}},
              {"recover", {{{"out", "recovering"}}}}});
    // fresh true is what makes the launcher ask for the protocol at all; without it no probe runs.
    ASSERT_TRUE(f.start(f.plan({{"fresh", true}})).has_value());
    ASSERT_TRUE(wait_until([&] { return fs::exists(asked); }, kPatience));
    ASSERT_TRUE(f.invoke("cancel_build", "{}").has_value());
    // Writing the answer frees the probe after the stop. The launcher must then end with cancelled
    // instead of going on to the main run.
    write_file(answer, "");
    ASSERT_TRUE(f.host.wait_for_event("build-done", kPatience));

    EXPECT_EQ(f.events(),
              joined(opening(f), {log_event("> python -m tools.qor.build_install --recover"), log_event("recovering"),
                                  log_event("the build failed: cancelled"), done_event(false, "cancelled")}));
    expect_log_matches_events(f);
    // config.toml is in the install even though the main run never started.
    EXPECT_TRUE(fs::is_regular_file(f.install() / "config.toml"));
}

// Runs the invoke tool as its own process, with PATH set to an empty folder and resources without
// a builder folder. It prints "ok null" for the start, then each event as "event name payload".
// The game code falls back to development_game_code(), and there is no `--toolchain` option.
TEST(BuildOutcome, PythonMissing) {
    // No builder folder beside the launcher and no python3 on the search path.
    TempDir dir;
    fs::create_directories(dir / "resources");
    fs::create_directories(dir / "empty-path");
    const fs::path install = dir / "install";
    Json plan{{"mode", "files"}, {"paths", Json::object()}, {"install", install.string()},
              {"fsr", false},    {"dlss", false},           {"saves", "appdata"}};
    ToolRun run = run_qor_invoke({"--resources", (dir / "resources").string(), "--wait", "30", "start_build",
                                  compact_json(Json{{"plan", plan}})},
                                 {{"PATH", (dir / "empty-path").string()}});
    // The build must end within the tool's `--wait` of 30.
    ASSERT_FALSE(run.timed_out);

    const std::string failure = "couldn't start Python (No such file or directory (os error 2))";
    std::string expected = "ok null\n";
    for (const std::string& line :
         {log_event("QOR Zarore Launcher 1.6.2"), log_event("game code: " + buildrun::development_game_code().string()),
          log_event("> python -m tools.qor.build_install --mode files --saves appdata --no-fsr --no-dlss"),
          log_event("the build failed: " + failure), done_event(false, failure)})
        expected += "event " + line + "\n";
    EXPECT_EQ(run.out, expected);
    // Even with no Python, the log file holds the same lines as the events, each ended by a line
    // break.
    EXPECT_EQ(read_file(install / "logs" / "build_last.log"),
              "QOR Zarore Launcher 1.6.2\ngame code: " + buildrun::development_game_code().string() +
                  "\n> python -m tools.qor.build_install --mode files --saves appdata --no-fsr --no-dlss\n"
                  "the build failed: " +
                  failure + "\n");
}

// A host of its own that shares the fixture's Running, so its emit can read busy at the moment
// build-done goes out.
TEST(BuildOutcome, BuildDoneComesAfterBusyIsCleared) {
    BuildFixture f;
    BusyAtDoneHost host;
    host.resources = f.resources();
    host.running = f.running;
    auto started = invoke_and_wait(host, f.running, "start_build", compact_json(Json{{"plan", f.plan()}}));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(host.wait_for_event("build-done", kPatience));
    ASSERT_TRUE(host.busy_at_done.has_value());
    EXPECT_FALSE(*host.busy_at_done);
}

// A file size limit of 16384 bytes makes the add-on copy fail with "File too large (os error 27)".
// No part of the copy may stay in the dlc folder. With the limit gone, the next build copies the
// whole file.
TEST(BuildOutcome, AFailedAddonCopyLeavesNoPartAndSaysWhy) {
    BuildFixture f;
    const fs::path addons = f.dir() / "my dlc";
    make_addon(addons / "a.nsp", 2);
    const rlim_t limit = 16384;
    // The add-on is well over the limit, so the copy surely reaches it.
    ASSERT_GT(fs::file_size(addons / "a.nsp"), 2 * limit);
    const fs::path dlc = f.install() / "data" / "dlc";
    const Json plan = f.plan({{"paths", {{"dlc", addons.string()}}}});
    f.script({{"dlc", {{{"out", "unpacking add-ons"}}}}});
    {
        // The limit holds the builder's Python too, which would leave its
        // compiled-module cache files cut short for the next build; only
        // the launcher's own copy is under test here.
        ScopedEnv no_module_cache("PYTHONDONTWRITEBYTECODE", "1");
        // The limit holds only for this block, so the second build below runs without it.
        FileSizeLimit full_disk(limit);
        f.build(plan);
    }
    // build-done carries the OS error text with its number.
    EXPECT_EQ(f.events().back(), done_event(false, "File too large (os error 27)"));
    EXPECT_TRUE(fs::is_empty(dlc)) << "a part of the copy stayed";

    // The next build copies it whole.
    ASSERT_NO_FATAL_FAILURE(f.build(plan));
    EXPECT_EQ(f.events().back(), done_event(true, ""));
    EXPECT_EQ(fs::file_size(dlc / "a.nsp"), fs::file_size(addons / "a.nsp"));
}
