// game_running looks at every process of the system: a program whose
// process name is qor.exe, started and ended here.
#include <gtest/gtest.h>
#include <signal.h>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// A copy of sleep named qor.exe, killed and reaped at the end.
struct FakeGame {
    TempDir dir;
    platform::ChildProcess child;

    explicit FakeGame(const std::string& seconds) {
        fs::copy_file("/bin/sleep", dir / "qor.exe");
        platform::ChildSpec spec;
        spec.program = dir / "qor.exe";
        spec.args = {seconds};
        child = platform::spawn_child(spec).value();
    }
    ~FakeGame() {
        if (child.pid > 0) ::kill(child.pid, SIGKILL);
        platform::wait_child(child);
    }
};

}  // namespace

TEST(GameRunning, SeenWhileItRunsAndNotAfter) {
    ASSERT_FALSE(platform::game_running()) << "a qor.exe process runs already";
    {
        FakeGame game("60");
        EXPECT_TRUE(wait_until([] { return platform::game_running(); }, kPatience));
        ::kill(game.child.pid, SIGKILL);
        EXPECT_EQ(platform::wait_child_for(game.child, kPatience), 128 + SIGKILL);
    }
    EXPECT_FALSE(platform::game_running());
}

TEST(GameRunning, AnEndedGameNotYetReapedDoesNotCount) {
    ASSERT_FALSE(platform::game_running()) << "a qor.exe process runs already";
    FakeGame game("0");
    ASSERT_TRUE(wait_until([&] { return process_state(game.child.pid) == 'Z'; }, kPatience));
    EXPECT_FALSE(platform::game_running());
}
