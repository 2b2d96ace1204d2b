// Whole-file replacement: a writer killed in the middle leaves the old file
// or the new one, never a part.
#include <signal.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "big_records.h"
#include "platform/files.h"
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
    Sandbox box;
    const State a = big_record('A'), b = big_record('B');
    auto whole = [&](const std::optional<State>& state) { return state && (*state == a || *state == b); };
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_ms(0, 150);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        platform::ChildSpec spec;
        spec.program = QOR_STATE_WRITER;
        spec.out = platform::Stream::Pipe;
        auto child = platform::spawn_child(spec);
        ASSERT_TRUE(child) << child.error();
        const bool saved = wait_for_saves(child->out_fd, 1);
        int partial_reads = 0;
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms(random));
        while (saved && std::chrono::steady_clock::now() < stop)
            if (!whole(state::read_state())) ++partial_reads;
        ::kill(child->pid, SIGKILL);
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
    fs::create_directory(dir / "in-the-way");
    // Replacing a folder fails at the rename: the temporary file goes, nothing else changes.
    auto failed = platform::write_file_atomically(dir / "in-the-way", "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(file), "old");
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u);

    auto missing = platform::write_file_atomically(dir / "no-folder" / "x", "new");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(AtomicReplace, KeepsPermissionsAndWritesThroughLinks) {
    TempDir dir;
    const fs::path file = dir / "game.ini";
    write_file(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir / "link.ini");
    ASSERT_TRUE(platform::write_file_atomically(dir / "link.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qor::testing
