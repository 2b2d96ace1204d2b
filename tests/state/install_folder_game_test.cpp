// Questions asked of the built game itself: its version, and whether it runs.
#include <gtest/gtest.h>

#include "state/install_folder.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each case passes its text to place_game as the fake game's script at work/build. The answer is
// expected to be the printed version line with blanks and the line end trimmed, and an exit code
// of 1 does not discard it. A program that prints nothing, or prints bytes that are not valid
// UTF-8, gives the empty string.
TEST(ExeVersion, WhatTheGamePrints) {
    struct Case {
        std::string name;
        std::string conf;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a plain line", "version=QOR Zarore 1.4.0\n", "QOR Zarore 1.4.0"},
        {"CRLF end and exit code 1",
         "version=  QOR Zarore 1.1.1\\r\n"
         "version_exit=1\n",
         "QOR Zarore 1.1.1"},
        {"nothing printed", "version=none\n", ""},
        {"invalid UTF-8", "version=QOR \xFF Zarore\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        const fs::path exe = place_game(install.path(), "work/build", c.conf);
        EXPECT_EQ(state::exe_version(exe), c.expected);
    }
    // A path where no program exists is answered with the empty string, not an error.
    EXPECT_EQ(state::exe_version("/nonexistent/qor.exe"), "");
}

TEST(ExeVersion, AGameThatNeverEndsIsKilledAfterFiveSeconds) {
    TempDir install;
    const fs::path exe = place_game(install.path(), "work/build", "version_hang=1\n");
    const auto start = Clock::now();
    EXPECT_EQ(state::exe_version(exe), "");
    const auto took = Clock::now() - start;
    // exe_version has to wait the full five seconds before it gives up, and then stop within
    // kLateness of that limit.
    EXPECT_GE(took, std::chrono::seconds(5));
    EXPECT_LT(took, std::chrono::seconds(5) + kLateness);
    // After the timeout no game process may be left running, so the hung program must be killed,
    // not only abandoned.
    EXPECT_FALSE(platform::game_running());
}

TEST(GameExeInUse, OnlyWhileTheGameRuns) {
    TempDir install;
    EXPECT_FALSE(state::game_exe_in_use(install.path()));  // no game at all
    const fs::path exe = place_game(install.path(), "work/build", "seconds=forever\n");
    EXPECT_FALSE(state::game_exe_in_use(install.path()));

    RunningGame game(exe);
    ASSERT_TRUE(game.started()) << game.error();
    // The check is polled because the started process may not show as running at the moment
    // RunningGame returns; kPatience bounds the wait.
    EXPECT_TRUE(wait_until([&] { return state::game_exe_in_use(install.path()); }, kPatience));
    game.stop();
    // This is checked once, with no polling, so the in-use answer must drop as soon as stop()
    // returns.
    EXPECT_FALSE(state::game_exe_in_use(install.path()));
}

}  // namespace
}  // namespace qor::testing
