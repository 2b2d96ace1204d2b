// start_build, cancel_build and builder_bundled through the real dispatcher:
// refusals, the one-build-at-a-time rule, and what a build run is given.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

TEST(StartBuild, TwoStartsAtTheSameMomentStartOneBuild) {
    BuildFixture f;
    fs::path go = f.dir() / "go";
    f.script({{"build", {{{"wait_for", go.string()}}}}});
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(go);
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
        int started = 0, refused = 0;
        for (const auto& answer : answers) {
            if (answer.has_value()) ++started;
            else if (answer.error() == "a build is already running") ++refused;
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(refused, 1);
        write_file(go, "");
        ASSERT_TRUE(wait_until([&] { return !f.running->busy.load(); }, kPatience));
    }
    // busy clears just before build-done goes out: the last round's may still come.
    ASSERT_TRUE(wait_for_events(f.host, "build-done", 8));
    EXPECT_EQ(event_count(f.host, "build-done"), 8u);
}

TEST(StartBuild, RefusalsChangeNothing) {
    BuildFixture f;
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    Json no_fresh_null = f.plan();
    no_fresh_null["fresh"] = nullptr;
    Json no_install = f.plan();
    no_install.erase("install");
    const Case cases[] = {
        {"fresh null", {{"plan", no_fresh_null}}, "invalid type: null, expected a boolean"},
        {"install missing", {{"plan", no_install}}, "missing field `install`"},
        {"not a record", {{"plan", 5}}, "invalid type: integer `5`, expected struct Plan"},
        {"eight values", {{"plan", {"files", Json::object(), "/x", true, true, "install", false, 1}}},
         "invalid length 8, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = f.invoke("start_build", compact_json(c.args));
        ASSERT_FALSE(answer.has_value());
        EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
        EXPECT_FALSE(f.running->busy.load());
        EXPECT_TRUE(f.host.events().empty());
    }
}

TEST(StartBuild, PlanReadsWithoutFreshAndWithExtraKeysAndAsAnArray) {
    BuildFixture f;
    f.script({{"build", {{{"out", "built"}}}}});
    Json without_fresh = f.plan({{"somethingElse", 1}});
    without_fresh.erase("fresh");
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
    fs::copy_file("/bin/sleep", game);
    platform::ChildSpec spec;
    spec.program = game;
    spec.args = {"30"};
    auto child = platform::spawn_child(spec);
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(wait_until([&] { return read_file("/proc/" + std::to_string(child->pid) + "/comm") == "qor.exe\n"; }, kPatience));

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
    auto answer = f.invoke("cancel_build", "{}");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "null");
    EXPECT_TRUE(f.running->cancel.load());
    f.build(f.plan());
    EXPECT_EQ(f.events().back(), done_event(true, ""));
    EXPECT_FALSE(f.running->cancel.load());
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
    f.host.resources.reset();
    EXPECT_EQ(*f.invoke("builder_bundled", "{}"), "false");
}

TEST(BuilderRunEnvironment, CommandLineFolderAndEnvironment) {
    ScopedEnv cc("CC", "a compiler the builder must not see");
    ScopedEnv mark("QOR_FAKE_MARK", "inherited");
    for (bool sdl3 : {false, true}) {
        SCOPED_TRACE(sdl3 ? "with sdl3" : "without sdl3");
        BuildFixture f;
        if (sdl3) fs::create_directories(f.builder() / "sdl3");
        f.script({{"build", {{{"exe", true}}}}});
        f.build(f.plan({{"mode", "folders"}, {"paths", {{"exefs", "/dump/exefs"}}}, {"fsr", false}}));
        auto runs = f.runs();
        ASSERT_EQ(runs.size(), 2u);
        const Json& main = runs[0];
        EXPECT_EQ(main["module"], "build_install");
        EXPECT_EQ(main["args"], Json::array({"--mode", "folders", "--saves", "install", "--exefs", "/dump/exefs", "--romfs",
                                             "", "--toolchain", (f.install() / "builder/toolchain").string(), "--no-fsr"}));
        EXPECT_EQ(main["cwd"], f.game_code().string());
        EXPECT_EQ(main["path0"], f.game_code().string());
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
