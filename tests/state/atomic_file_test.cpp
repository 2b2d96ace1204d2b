// Whole-file replacement: a writer killed in the middle leaves the old file
// or the new one, never a part.
#include <signal.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "big_records.h"
#include "platform/files.h"
#include "records/records.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// Reads "saved" lines until `count` saves were reported (or the time is up).
bool wait_for_saves(int fd, int count) {
    std::string seen;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::count(seen.begin(), seen.end(), '\n') < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Whole records only: what a reader finds while the writer works, and
// what is left when the writer is killed.
TEST(AtomicReplace, KilledWriterLeavesAWholeRecord) {
    // Each round spawns the writer program, lets it report a first save, reads the state file
    // while it keeps writing, then kills it with SIGKILL and checks what is left on disk.
    Sandbox box;
    const State a = big_record('A'), b = big_record('B');
    // A read counts as whole only when it equals one of the two big records; an empty optional,
    // meaning nothing readable, counts as partial too.
    auto whole = [&](const std::optional<State>& state) { return state && (*state == a || *state == b); };
    // The fixed seed gives the same six kill delays on every run, so a failing round repeats.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_ms(0, 150);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        platform::ChildSpec spec;
        spec.program = QOR_STATE_WRITER;
        spec.out = platform::Stream::Pipe;
        auto child = platform::spawn_child(spec);
        ASSERT_TRUE(child) << child.error();
        // Waiting for the first report means one full record is already on disk before reading and
        // killing begin, so an early kill cannot leave the test with no record at all.
        const bool saved = wait_for_saves(child->out_fd, 1);
        int partial_reads = 0;
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms(random));
        // Reads race the writer for a random 0–150 ms window; without a reported save the loop is
        // skipped, and the ASSERT below fails only after the child is cleaned up.
        while (saved && std::chrono::steady_clock::now() < stop)
            if (!whole(state::read_state())) ++partial_reads;
        ::kill(child->pid, SIGKILL);
        // The child is reaped and its pipes closed before any ASSERT can leave the test, so a
        // failing round leaves no child or descriptors behind.
        platform::wait_child(*child);
        platform::close_child_pipes(*child);
        ASSERT_TRUE(saved);
        EXPECT_EQ(partial_reads, 0);
        EXPECT_TRUE(whole(state::read_state())) << "launcher.json was left partly written";
    }
}

TEST(AtomicReplace, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    write_file(file, "old");
    // A folder at the target name lets the temporary file be written but makes the final rename
    // fail.
    fs::create_directory(dir / "in-the-way");
    // Replacing a folder fails at the rename: the temporary file goes, nothing else changes.
    auto failed = platform::write_file_atomically(dir / "in-the-way", "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(file), "old");
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // Two entries, config.toml and in-the-way, show that the temporary file made before the failed
    // rename was removed.
    EXPECT_EQ(names.size(), 2u);

    // Here the parent folder is missing, so the write fails before any rename and reports ENOENT.
    auto missing = platform::write_file_atomically(dir / "no-folder" / "x", "new");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(AtomicReplace, KeepsPermissionsAndWritesThroughLinks) {
    TempDir dir;
    const fs::path file = dir / "game.ini";
    write_file(file, "old");
    // Owner read and write plus group read, mode 0640, is unusual enough that a rewrite with
    // default permissions would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir / "link.ini");
    ASSERT_TRUE(platform::write_file_atomically(dir / "link.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(read_file(file), "new");
    // Masking with perms::all keeps only the permission bits for the comparison.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The launcher's own files through the commands that write them: where the
// name (or what a link there names) is no regular file, the command fails
// and the thing stays as it was.
TEST(AtomicReplace, CommandsNeverReplaceWhatIsNoRegularFile) {
    struct Target {
        std::string command;
        std::function<fs::path(const Sandbox&)> file;
        std::function<std::string(const Sandbox&)> args;
        bool reason_shown;  // false: the command answers a text of its own
        bool read_first = false;  // the file is read before it is written: the reader's refusal names it
    };
    const auto launcher_json = [](const Sandbox& box) { return box.launcher_json(); };
    // make_shortcuts needs a state naming an install and asking for a desktop shortcut, so its
    // arguments carry a whole state record as compact JSON.
    const auto shortcut_state = [](const Sandbox& box) {
        State state = state::blank_state();
        state.install = (box / "install").string();
        state.desktop = true;
        return R"({"state":)" + compact_json(to_json(state)) + "}";
    };
    const std::vector<Target> targets{
        {"set_mod_enabled", launcher_json,
         [](const Sandbox&) { return std::string(R"({"modName":"A","enabled":false})"); }, true, true},
        {"save_state", launcher_json,
         [](const Sandbox&) { return R"({"state":)" + compact_json(to_json(state::blank_state())) + "}"; }, true},
        {"make_shortcuts", [](const Sandbox& box) { return box / "home" / "Desktop" / "Tamberlin 4 Zarore.desktop"; },
         shortcut_state, false},
    };
    // A folder fails with the OS's "Is a directory" error, while a device, a pipe and a socket get
    // the launcher's own "not a regular file" text.
    const std::vector<std::pair<std::string, Special>> kinds{{"a device", Special::Device},
                                                             {"a named pipe", Special::Pipe},
                                                             {"a socket", Special::Socket},
                                                             {"a folder", Special::Folder}};
    for (const auto& target : targets) {
        for (const auto& [kind_name, kind] : kinds) {
            for (bool link : {false, true}) {
                SCOPED_TRACE(target.command + ": " + (link ? "a link to " : "") + kind_name);
                // Kinds that cannot be created on this system are skipped instead of failing.
                if (!can_be_made_here(kind)) continue;
                Sandbox box;
                const fs::path file = target.file(box);
                fs::create_directories(file.parent_path());
                // In the link case the special node sits elsewhere and the file name becomes a
                // symlink to it, so only a command that follows links finds the node.
                const fs::path node = link ? box / "node" : file;
                ASSERT_TRUE(make_special(node, kind));
                if (link) fs::create_symlink(node, file);
                const auto before = entry_kind(node);

                // Opening a named pipe or device can block; run_unblocking watches the node so a
                // hanging command cannot stall the test, and blocked tells whether it did.
                const auto answer =
                    run_unblocking(node, [&] { return answer_text(invoke(target.command, target.args(box))); });
                EXPECT_FALSE(answer.blocked);
                // Only a command that reads the file first prefixes the path, e.g. set_mod_enabled
                // on a folder gives "<path>: Is a directory (os error 21)".
                const std::string in_a_folder =
                    (target.read_first ? file.string() + ": " : "") + "Is a directory (os error 21)";
                const std::string reason =
                    kind == Special::Folder ? in_a_folder : file.string() + " is not a regular file";
                EXPECT_EQ(answer.result, "err " + (target.reason_shown ? reason : "couldn't make a shortcut"));
                EXPECT_EQ(entry_kind(node), before);
                // The link, when there is one, must still be a link afterwards, not replaced by a
                // regular file.
                EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), link);
            }
        }
    }
}

}  // namespace
}  // namespace qor::testing
