// folder_totals over trees that are wide, deep and mixed: the same sums on
// every thread count, links and special files counted as entries, never
// entered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_trees.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Keeps the calling thread, and the threads it starts, on the CPU it runs on.
class OneCpu {
public:
    OneCpu() {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof old_, &old_); }

private:
    cpu_set_t old_{};
};

void expect_totals(const fs::path& folder, platform::FolderTotals expected) {
    for (bool one_cpu : {false, true}) {
        SCOPED_TRACE(one_cpu ? "on one CPU" : "on every CPU");
        std::optional<OneCpu> pinned;
        if (one_cpu) pinned.emplace();
        platform::FolderTotals totals = platform::folder_totals(folder);
        EXPECT_EQ(totals.bytes, expected.bytes);
        EXPECT_EQ(totals.files, expected.files);
    }
}

// Creates a file of `size` bytes relative to an open folder.
void make_file_at(int folder, const char* name, size_t size) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string bytes(size, 'x');
    ASSERT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    ::close(fd);
}

}  // namespace

TEST(FolderTotals, AWideTreeWithLinksAndSpecialFiles) {
    TempDir dir;
    const fs::path root = dir / "tree";
    platform::FolderTotals expected;
    for (int top = 0; top < 20; ++top)
        for (int sub = 0; sub < 15; ++sub) {
            fs::path folder = root / ("top " + std::to_string(top)) / ("sub " + std::to_string(sub));
            fs::create_directories(folder);
            for (int file = 0; file < 4; ++file) {
                std::string bytes(static_cast<size_t>(top * 97 + sub * 13 + file), 'b');
                write_file(folder / ("file " + std::to_string(file)), bytes);
                expected.bytes += bytes.size();
                expected.files += 1;
            }
        }
    fs::create_directories(root / "empty" / "emptier");
    // Links count as one entry of their own size (the length of what they
    // name) and are never followed; a pipe is one entry of no bytes.
    const std::string outside = (dir / "outside").string();
    fs::create_directories(outside);
    write_file(dir / "outside" / "big", std::string(100000, 'o'));
    fs::create_directory_symlink(outside, root / "link to a folder");
    fs::create_symlink(dir / "outside" / "big", root / "top 3" / "link to a file");
    fs::create_symlink(dir / "gone", root / "top 4" / "dangling link");
    fs::create_directory_symlink("..", root / "top 5" / "sub 1" / "loop");
    ASSERT_EQ(::mkfifo((root / "top 6" / "pipe").c_str(), 0600), 0);
    expected.bytes += outside.size() + (dir / "outside" / "big").string().size() + (dir / "gone").string().size() + 2;
    expected.files += 5;

    expect_totals(root, expected);
    // Through a link to it, the folder itself is walked.
    fs::create_directory_symlink(root, dir / "alias");
    expect_totals(dir / "alias", expected);
}

TEST(FolderTotals, DeeperThanThePathLimitAndTheOpenFolders) {
    // 300 levels of 40-character names: paths of 12,000 characters, past
    // the system's limit for a path. Each level holds a file and two empty
    // folders beside the next level, which keep levels open while the walk
    // goes down.
    TempDir dir;
    constexpr int kLevels = 300;
    const std::string level_name(40, 'l');
    platform::FolderTotals expected;
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::mkdirat(folder, "deep", 0755), 0);
    int next = ::openat(folder, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = next;
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_GE(folder, 0);
        make_file_at(folder, "file", static_cast<size_t>(level + 1));
        expected.bytes += static_cast<std::uint64_t>(level + 1);
        expected.files += 1;
        ASSERT_EQ(::mkdirat(folder, "a", 0755), 0);
        ASSERT_EQ(::mkdirat(folder, "b", 0755), 0);
        ASSERT_EQ(::mkdirat(folder, level_name.c_str(), 0755), 0);
        next = ::openat(folder, level_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    ::close(folder);

    expect_totals(dir / "deep", expected);

    // A path that long is more than the folder's own clean-up can remove.
    platform::ChildSpec remove;
    remove.program = "/bin/rm";
    remove.args = {"-rf", (dir / "deep").string()};
    EXPECT_EQ(run_tool(remove).exit_code, 0);
}
