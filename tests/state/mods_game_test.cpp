// Asking the built game (the fake game) for its mod clashes: its answer
// wins when it gives one; otherwise, and when it never answers, the groups
// are worked out locally.
#include <gtest/gtest.h>

#include <chrono>

#include "state/mods.h"
#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Two mods that clash locally on data/x.bin.
void two_clashing_mods(const fs::path& install) {
    // Both mods carry the same path below their romfs, so the local walk puts A and B into one
    // group, the group kLocal spells out.
    write_file(install / "mods" / "A" / "romfs" / "data" / "x.bin", "a");
    write_file(install / "mods" / "B" / "romfs" / "data" / "x.bin", "b");
}

// The second argument is true here, while the local-only tests pass false; with true, a game
// placed in the install is asked and its answer can replace the local groups.
std::string overlaps_of(const fs::path& install) {
    Json list = Json::array();
    for (const auto& group : state::mod_overlaps(install, true, state::mod_roots(install)))
        list.push_back(state::to_json(group));
    return list.dump();
}

// The local answer for A and B: one group of both, with no pair listed as ok.
const std::string kLocal = R"([{"mods":["A","B"],"ok":[]}])";

}  // namespace

TEST(ModClashesFromGame, TheGamesAnswerOrTheLocalGroups) {
    struct Case {
        const char* name;
        std::string conf;
        std::string groups;
    };
    // In the first case, the game reports B and C and then A and C on data/y.bin, so it yields one
    // group of A, B and C, and the local group of A and B is gone. An answer without clash lines
    // and an answer of garbage both yield [], so an exit code of 0 makes even an empty answer win.
    // With exit code 1, the clash line is dropped and kLocal comes back.
    const Case cases[] = {
        {"the game's groups", "clash=clash\\tdata/y.bin\\tB\\tC\nclash=clash\\tdata/y.bin\\tA\\tC\\r\n",
         R"([{"mods":["A","B","C"],"ok":[]}])"},
        {"an answer without groups", "clash=all fine\n", "[]"},
        {"garbage, exit code 0", "clash=\\t\\t\\t\\t\nclash=\xff\xfe\n", "[]"},
        {"exit code 1", "clash=clash\\tdata/y.bin\\tB\\tC\nclashes_exit=1\n", kLocal},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh install folder, so no case sees the game or mods of another.
        SCOPED_TRACE(c.name);
        TempDir install;
        two_clashing_mods(install.path());
        place_game(install.path(), "work/build", c.conf);
        EXPECT_EQ(overlaps_of(install.path()), c.groups);
    }
}

// Without a game in work/build, the local walk alone decides.
TEST(ModClashesFromGame, NoGameGivesTheLocalGroups) {
    TempDir install;
    two_clashing_mods(install.path());
    EXPECT_EQ(overlaps_of(install.path()), kLocal);
}

TEST(ModClashesFromGame, AGameThatNeverAnswersIsKilledWithItsChildrenAt20Seconds) {
    TempDir install;
    two_clashing_mods(install.path());
    const fs::path child_file = install / "child.pid";
    // The fake game is told to hang and to start a child that writes its process id into
    // child_file.
    place_game(install.path(), "work/build",
               "clash=clash\\tdata/y.bin\\tB\\tC\nclashes_hang=1\nclashes_child=" + child_file.string() + "\n");

    // The lower bound shows the wait is not cut short before 20 seconds; kLateness gives the upper
    // bound some scheduling slack.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(overlaps_of(install.path()), kLocal);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(20));
    EXPECT_LT(took, std::chrono::seconds(20) + kLateness);

    int child = std::stoi(read_file(child_file));
    // Killing the game alone is not enough: its child must end too, within kPatience.
    EXPECT_TRUE(wait_until([&] { return !process_alive(child); }, kPatience)) << "the game's child still runs";
    // If the check above failed, the stray child is removed so it does not outlive the test.
    if (process_alive(child)) ::kill(child, SIGKILL);
}
