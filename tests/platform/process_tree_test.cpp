// kill_process_tree on real process trees, checked through /proc, and run_captured's output limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// Reads every whitespace-separated integer from the file in order and stops at the first token
// that is not one; each tree member appends one line, so the count grows as the tree starts up.
std::vector<int> pids_in(const fs::path& file) {
    std::vector<int> pids;
    std::istringstream lines(read_file(file));
    for (int pid; lines >> pid;) pids.push_back(pid);
    return pids;
}

// A tree of `generations` levels, each member starting `fan_out` children,
// every member noting its pid; all killed at the end whatever happens.
struct ProcessTree {
    // Holds the generated script and the "pids" file every member appends to.
    TempDir dir;
    // The first member, started directly by this process; the destructor must reap it.
    platform::ChildProcess root;
    // Pids read once the tree has finished starting; the root writes its line before it starts any
    // child, so its own pid comes first.
    std::vector<int> members;

    // Each member appends its pid, starts `fan_out` copies of the script with one level fewer when
    // more than one level is left, then execs sleep so the same pid stays alive. The expected
    // count is the sum of each level's width, so 3 generations with fan-out 2 gives 1 + 2 + 4 = 7,
    // and a chain of 3 with fan-out 1 gives 3.
    ProcessTree(int generations, int fan_out) {
        write_script(dir / "member.sh",
                     "#!/bin/sh\n"
                     "echo $$ >> \"$1\"\n"
                     "if [ \"$2\" -gt 1 ]; then\n"
                     "  i=0; while [ $i -lt " +
                         std::to_string(fan_out) +
                         " ]; do \"$0\" \"$1\" $(($2 - 1)) & i=$((i + 1)); done\n"
                         "fi\n"
                         "exec sleep 120\n");
        platform::ChildSpec spec;
        spec.program = dir / "member.sh";
        spec.args = {(dir / "pids").string(), std::to_string(generations)};
        // value() throws if the spawn failed, so a tree is never built around an empty child.
        root = platform::spawn_child(spec).value();
        size_t expected = 0;
        for (int level = 0, width = 1; level < generations; ++level, width *= fan_out) expected += width;
        // The result is not checked here; if the tree never completes, `members` is short and the
        // test's ASSERT_GE on the member count reports it.
        wait_until([&] { return pids_in(dir / "pids").size() == expected; }, kPatience);
        members = pids_in(dir / "pids");
    }
    // Members are killed before the root, and the root is then waited for, so this process is left
    // with no unreaped child.
    ~ProcessTree() {
        // Only what still runs: the id of a process that has ended may
        // already belong to another.
        for (int pid : members)
            if (process_alive(pid)) ::kill(pid, SIGKILL);
        if (root.pid > 0) ::kill(root.pid, SIGKILL);
        platform::wait_child(root);
    }
};

}  // namespace

// The bystander is a separate one-member tree started by this same process; it must survive the
// kill, which shows the killing follows descendants rather than everything this process started.
TEST(KillProcessTree, EndsEveryGenerationAndNothingElse) {
    struct Case {
        const char* name;
        int generations;
        int fan_out;
    };
    for (const Case& c : {Case{"a chain of three", 3, 1}, Case{"three generations, two children each", 3, 2}}) {
        SCOPED_TRACE(c.name);
        ProcessTree tree(c.generations, c.fan_out);
        ProcessTree bystander(1, 1);
        ASSERT_GE(tree.members.size(), static_cast<size_t>(c.generations));
        for (int pid : tree.members) ASSERT_TRUE(process_alive(pid)) << pid;

        // Only the root's pid is passed; every descendant must be found from it.
        platform::kill_process_tree(static_cast<std::uint32_t>(tree.root.pid));

        // The root died from the signal itself, reported as 128 + 9 = 137.
        EXPECT_EQ(platform::wait_child_for(tree.root, kPatience), 128 + SIGKILL);
        for (int pid : tree.members)
            EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, kPatience)) << "still running: " << pid;
        EXPECT_TRUE(process_alive(bystander.root.pid)) << "a process outside the tree was ended";
    }
}

// The child is reaped before the kill, so its pid no longer names it; kill_process_tree must
// simply return.
TEST(KillProcessTree, AProcessThatIsGoneIsIgnored) {
    platform::ChildSpec bystander_spec;
    bystander_spec.program = "/bin/sleep";
    bystander_spec.args = {"30"};
    auto bystander = platform::spawn_child(bystander_spec).value();
    platform::ChildSpec spec;
    spec.program = "/bin/true";
    auto child = platform::spawn_child(spec).value();
    int pid = child.pid;
    platform::wait_child(child);
    platform::kill_process_tree(static_cast<std::uint32_t>(pid));  // must neither hang nor throw
    // Nothing else was touched: another child of the launcher still runs.
    EXPECT_FALSE(platform::wait_child_for(bystander, 200ms).has_value());
    ::kill(bystander.pid, SIGKILL);
    platform::wait_child(bystander);
}

// The leader is put in a group of its own and exits at once, after starting a member in that
// group. The member starts a "mover" in a new group (process_group=0), so end_process_group must
// reach both a member whose parent ended and a descendant outside the group.
TEST(EndProcessGroup, ReachesMembersWhoseParentEndedAndDescendantsThatMovedGroup) {
    // The leader starts a member that stays in its group and ends at once;
    // that member starts one that moves to a group of its own.
    TempDir dir;
    write_file(dir / "leader.py",
               "import os, subprocess, sys\n"
               "subprocess.Popen([sys.executable, sys.argv[1], sys.argv[2]])\n"
               "os._exit(0)\n");
    write_file(dir / "member.py",
               "import os, subprocess, sys, time\n"
               "mover = subprocess.Popen([sys.executable, '-c', 'import time\\nwhile True: time.sleep(1)'],\n"
               "                         process_group=0)\n"
               "with open(sys.argv[1] + '.tmp', 'w') as f: f.write('%d %d' % (os.getpid(), mover.pid))\n"
               "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
               "while True: time.sleep(1)\n");
    ProcessTree bystander(1, 1);
    platform::ChildSpec spec;
    spec.program = "python3";
    spec.args = {(dir / "leader.py").string(), (dir / "member.py").string(), (dir / "pids").string()};
    spec.own_group = true;
    auto leader = platform::spawn_child(spec).value();
    ASSERT_TRUE(wait_until([&] { return pids_in(dir / "pids").size() == 2; }, kPatience));
    // 'Z' means the leader ended but is not reaped, so its pid, and with it the group id, stays
    // reserved.
    ASSERT_TRUE(wait_until([&] { return process_state(leader.pid) == 'Z'; }, kPatience)) << "the leader did not end";
    const std::vector<int> left = pids_in(dir / "pids");
    for (int pid : left) ASSERT_TRUE(process_alive(pid)) << pid;

    platform::end_process_group(leader.pid);

    // Any process left running is killed so it does not outlive the test.
    for (int pid : left)
        if (!wait_until([&] { return !process_alive(pid); }, kPatience)) {
            ADD_FAILURE() << "still running: " << pid;
            ::kill(pid, SIGKILL);
        }
    EXPECT_TRUE(process_alive(bystander.root.pid)) << "a process outside the group was ended";
    // Reaps the leader that stayed a zombie throughout the test.
    platform::wait_child(leader);
}

// yes writes "y\n" without end; with a 4096-byte limit the run must stop with finished false and
// no more output than the limit. Taking under 30 s of a 60 s time limit shows that the output
// limit, not the time limit, ended it.
TEST(RunCaptured, OutputPastItsLimitEndsTheProgram) {
    // An endless stream: without the limit the run lasts until the time limit.
    platform::ChildSpec endless;
    endless.program = "/usr/bin/yes";
    const auto started = std::chrono::steady_clock::now();
    auto run = platform::run_captured(endless, 60s, 4096);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->finished);
    EXPECT_LE(run->out.size(), 4096u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    platform::ChildSpec small;
    small.program = "/bin/echo";
    small.args = {"four"};
    // "four\n" is exactly 5 bytes, so output equal to the limit is not past it and the program
    // finishes normally.
    run = platform::run_captured(small, 60s, 5);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->out, "four\n");
}
