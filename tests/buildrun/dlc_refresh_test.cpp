// Add-ons between builds (the unpack started when one is not unpacked yet)
// and the add-on step of a build.
#include <gtest/gtest.h>

#include "buildrun/dlc_refresh.h"
#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

// Each case lays out files in install/data/dlc and index folders in data/dlc-romfs. The unpack
// must start exactly when config.toml exists and a recognised add-on whose name ends in .nsp (in
// any case) has no folder. So "a.nsp.bak" and unknown files never trigger it.
TEST(RefreshDlc, UnpacksOnlyWhenARecognisedAddonHasNoFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, unsigned>> addons;  // file name in data/dlc, index (0: not an add-on)
        std::vector<unsigned> unpacked;
        bool config;
        bool runs;
    };
    const Case cases[] = {
        {"every add-on unpacked", {{"a.nsp", 100}, {"b.nsp", 2}}, {100, 2}, true, false},
        {"one not unpacked", {{"a.nsp", 100}, {"b.nsp", 2}}, {100}, true, true},
        {"not unpacked, but no config.toml", {{"a.nsp", 100}}, {}, false, false},
        {"only files the pins do not know", {{"x.nsp", 0}, {"y.NSP", 0}}, {}, true, false},
        {"a recognised add-on named .NSP", {{"UPPER.NSP", 3}}, {}, true, true},
        {"a recognised add-on without the nsp extension", {{"a.nsp.bak", 3}}, {}, true, false},
        {"no data/dlc folder", {}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFixture f;
        // CC is set in the test's own environment, so the case can check the unpack inherits
        // variables it does not set itself.
        ScopedEnv cc("CC", "kept");
        f.script({{"dlc", {{{"out", "unpacking"}}, {{"err", "on stderr"}}}}});
        for (const auto& [name, index] : c.addons) {
            // Index 0 marks a plain file that no pin recognises.
            if (index) make_addon(f.install() / "data" / "dlc" / name, index);
            else write_file(f.install() / "data" / "dlc" / name, "not an add-on");
        }
        for (unsigned index : c.unpacked)
            fs::create_directories(f.install() / "data" / "dlc-romfs" / std::to_string(index));
        if (c.config) write_file(f.install() / "config.toml", "[tools]\n");

        buildrun::refresh_dlc(f.host.resources, f.install());

        // refresh_dlc logs nothing to the host, although the script writes to both streams.
        EXPECT_TRUE(f.host.events().empty());
        auto runs = f.runs();
        // Each start of the fake builder is recorded, so zero or one entry shows whether the
        // unpack ran.
        ASSERT_EQ(runs.size(), c.runs ? 1u : 0u);
        if (!c.runs) continue;
        EXPECT_EQ(runs[0]["module"], "extract");
        EXPECT_EQ(runs[0]["args"], Json::array({"--dlc-only"}));
        EXPECT_EQ(runs[0]["cwd"], f.game_code().string());
        EXPECT_EQ(runs[0]["env"]["QOR_CONFIG"], (f.install() / "config.toml").string());
        EXPECT_EQ(runs[0]["env"]["PYTHONIOENCODING"], "utf-8");
        EXPECT_EQ(runs[0]["env"]["PYTHONPYCACHEPREFIX"], (f.install() / "work" / "pycache").string());
        // QOR_PROGRESS is absent, which reads as null in the recorded JSON.
        EXPECT_EQ(runs[0]["env"]["QOR_PROGRESS"], nullptr);
        EXPECT_EQ(runs[0]["env"]["CC"], "kept");
    }
}

// The interpreter is replaced by a file that cannot run. refresh_dlc must swallow the start
// failure with no events, and the fake builder never writes its record.
TEST(RefreshDlc, ABuilderThatCannotStartIsIgnored) {
    BuildFixture f;
    make_addon(f.install() / "data" / "dlc" / "a.nsp", 100);
    write_file(f.install() / "config.toml", "");
    fs::remove(f.builder() / "python" / "bin" / "python3");
    write_file(f.builder() / "python" / "bin" / "python3", "not a program");
    buildrun::refresh_dlc(f.host.resources, f.install());
    EXPECT_TRUE(f.host.events().empty());
    EXPECT_FALSE(fs::exists(f.record_file()));
}

// A configured DLC folder that no longer exists is logged, not fatal. The unpack still runs and
// the build ends successfully.
TEST(AddonStep, ADlcFolderThatIsGoneKeepsTheAddonsAlreadyThere) {
    BuildFixture f;
    f.script({{"dlc", {{{"out", "unpacked"}}}}});
    const std::string gone = (f.dir() / "gone").string();
    f.build(f.plan({{"paths", {{"dlc", gone}}}}));
    auto events = f.events();
    // Only events from the add-on step onward are compared, so earlier steps may change freely.
    auto start = std::find(events.begin(), events.end(), step_event("dlc", "start"));
    ASSERT_NE(start, events.end());
    EXPECT_EQ(std::vector<std::string>(start, events.end()),
              (std::vector<std::string>{
                  step_event("dlc", "start"),
                  log_event("DLC folder " + gone + " is gone: keeping the add-ons already in data\\dlc"),
                  log_event("> python -m tools.qor.extract --dlc-only"), log_event("unpacked"),
                  step_event("dlc", "done"), done_event(true, "")}));
}

// An empty folder copies nothing. The unpack's standard error then becomes both the step's failure
// and the build's error.
TEST(AddonStep, AnEmptyFolderCountsNothingAndAFailedUnpackFailsTheBuild) {
    BuildFixture f;
    fs::create_directories(f.dir() / "empty");
    f.script({{"dlc", {{{"err", "no keys for the add-ons"}}, {{"exit", 1}}}}});
    f.build(f.plan({{"paths", {{"dlc", (f.dir() / "empty").string()}}}}));
    auto events = f.events();
    auto start = std::find(events.begin(), events.end(), step_event("dlc", "start"));
    ASSERT_NE(start, events.end());
    EXPECT_EQ(std::vector<std::string>(start, events.end()),
              (std::vector<std::string>{step_event("dlc", "start"), log_event("0 add-on(s) copied"),
                                        log_event("> python -m tools.qor.extract --dlc-only"),
                                        log_event("no keys for the add-ons"), step_event("dlc", "failed"),
                                        log_event("the build failed: no keys for the add-ons"),
                                        done_event(false, "no keys for the add-ons")}));
}

// The expected events hold no run line, so a failed copy must end the step before the unpack
// starts.
TEST(AddonStep, ACopyThatFailsSkipsTheUnpack) {
    BuildFixture f;
    make_addon(f.dir() / "dlc" / "a.nsp", 100);
    // A folder stands where the add-on would go.
    fs::create_directories(f.install() / "data" / "dlc" / "a.nsp");
    f.script({{"dlc", {{{"out", "must not run"}}}}});
    f.build(f.plan({{"paths", {{"dlc", (f.dir() / "dlc").string()}}}}));
    auto events = f.events();
    auto start = std::find(events.begin(), events.end(), step_event("dlc", "start"));
    ASSERT_NE(start, events.end());
    const std::string error = "Invalid argument (os error 22)";  // the copy refuses a folder as its target
    EXPECT_EQ(std::vector<std::string>(start, events.end()),
              (std::vector<std::string>{step_event("dlc", "start"), step_event("dlc", "failed"),
                                        log_event("the build failed: " + error), done_event(false, error)}));
}
