// This process as the reaper of its descendants' orphans, checked through
// /proc: orphans are reaped, a child its starter waits for never is.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// Returns the first integer in the file, or 0 when there is none; callers treat 0 or 1 as no
// usable pid.
int pid_in(const fs::path& file) {
    std::istringstream text(read_file(file));
    int pid = 0;
    text >> pid;
    return pid;
}

// A child of this process that has ended and is not reaped yet.
platform::ChildProcess ended_child(int code) {
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "exit " + std::to_string(code)};
    platform::ChildProcess child = platform::spawn_child(spec).value();
    EXPECT_TRUE(wait_until([&] { return process_state(child.pid) == 'Z'; }, 30s));
    return child;
}

}  // namespace

// After become_child_subreaper, the background subshell left by leave.sh is handed to this process
// when leave.sh exits. Once it ends, it waits here as a zombie. The orphan's pid reaches the file
// by temporary name and rename, so it is read whole.
TEST(Reaping, AForgottenOrphanIsReapedAtTheSecondLookAndAnAwaitedChildNever) {
    platform::become_child_subreaper();
    TempDir dir;
    // A program that ends at once, leaving a child that ends a moment later.
    write_script(dir / "leave.sh",
                 "#!/bin/sh\n"
                 "(sleep 0.2; exit 3) &\n"
                 "echo $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    platform::ChildSpec spec;
    spec.program = dir / "leave.sh";
    spec.args = {(dir / "orphan").string()};
    platform::ChildProcess parent = platform::spawn_child(spec).value();
    ASSERT_EQ(platform::wait_child(parent), 0);
    const int orphan = pid_in(dir / "orphan");
    ASSERT_GT(orphan, 1);
    ASSERT_TRUE(wait_until([&] { return process_state(orphan) == 'Z'; }, 30s)) << "the orphan did not come here";
    // A child this process started and means to wait for; reap_forgotten_children must leave it
    // for wait_child.
    platform::ChildProcess awaited = ended_child(7);

    // The first call only notes the zombie; it is reaped at the second, and '-' is what
    // process_state gives for a pid with no process.
    platform::reap_forgotten_children();
    EXPECT_EQ(process_state(orphan), 'Z') << "reaped at the first look";
    platform::reap_forgotten_children();
    EXPECT_EQ(process_state(orphan), '-') << "not reaped at the second look";
    // Getting exit code 7 here proves that neither call reaped the awaited child.
    EXPECT_EQ(platform::wait_child(awaited), 7);
}

// After the kill, the two lower members, whose parents died with them, come to this process as
// subreaper and must be reaped. The root must stay a zombie until its own wait_child.
TEST(Reaping, AKilledTreeIsReapedAllButTheRootItsStarterWaitsFor) {
    platform::become_child_subreaper();
    TempDir dir;
    // A chain of three, each noting its pid.
    write_script(dir / "chain.sh",
                 "#!/bin/sh\n"
                 "echo $$ >> \"$1\"\n"
                 "if [ \"$2\" -gt 1 ]; then \"$0\" \"$1\" $(($2 - 1)) & fi\n"
                 "exec sleep 120\n");
    platform::ChildSpec spec;
    spec.program = dir / "chain.sh";
    spec.args = {(dir / "pids").string(), "3"};
    platform::ChildProcess root = platform::spawn_child(spec).value();
    std::vector<int> members;
    ASSERT_TRUE(wait_until(
        [&] {
            // The whole file is reread on each try, so the list is cleared first and earlier
            // partial reads are not counted twice.
            members.clear();
            std::istringstream lines(read_file(dir / "pids"));
            for (int pid; lines >> pid;) members.push_back(pid);
            return members.size() == 3;
        },
        30s));

    platform::kill_process_tree(static_cast<std::uint32_t>(root.pid));

    for (int pid : members) {
        if (pid == root.pid) continue;
        if (!wait_until([&] { return process_state(pid) == '-'; }, 30s)) {
            ADD_FAILURE() << pid << " is left in state " << process_state(pid);
            // Kills a member left running so it does not outlive the test.
            if (process_alive(pid)) ::kill(pid, SIGKILL);
        }
    }
    EXPECT_EQ(process_state(root.pid), 'Z') << "the root was reaped by another than its starter";
    // The root's status is still there to collect: killed by signal 9, reported as 137.
    EXPECT_EQ(platform::wait_child(root), 128 + SIGKILL);
}
