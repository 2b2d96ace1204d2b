// Sizes of paths and copies of folder trees, on real folders.
#include <gtest/gtest.h>

#include "platform/folder_trees.h"
#include "platform/removal.h"
#include "test_support.h"

namespace qor::testing {
namespace {

using platform::FileLinks;

// The error text of a copy, or "ok".
std::string outcome(const std::expected<void, platform::CopyFailure>& copied) {
    return copied ? "ok" : "err " + copied.error().error;
}

TEST(CopyTree, CopiesTreesAndStopsAtTheFirstFailure) {
    TempDir box;
    write_file(box / "src" / "a.sav", "A");
    write_file(box / "src" / "deep" / "b.sav", "B");
    fs::create_directories(box / "src" / "empty");
    write_file(box / "dst" / "a.sav", "old");
    ASSERT_TRUE(platform::copy_tree(box / "src", box / "dst", FileLinks::Followed));
    EXPECT_EQ(read_file(box / "dst" / "a.sav"), "A");
    EXPECT_EQ(read_file(box / "dst" / "deep" / "b.sav"), "B");
    EXPECT_TRUE(fs::is_directory(box / "dst" / "empty"));

    EXPECT_EQ(outcome(platform::copy_tree(box / "nothing", box / "dst2", FileLinks::Followed)),
              "err No such file or directory (os error 2)");

    EXPECT_EQ(outcome(platform::copy_tree(box / "src", box / "src", FileLinks::Followed)),
              "err File exists (os error 17)");
    EXPECT_EQ(read_file(box / "src" / "a.sav"), "A");

    write_file(box / "blocked", "a file where the target folder should be");
    EXPECT_EQ(outcome(platform::copy_tree(box / "src", box / "blocked", FileLinks::Followed)),
              "err Not a directory (os error 20)");
}

TEST(CopyTree, FailureIsAnsweredWithTheEntry) {
    TempDir dir;
    write_file(dir / "from" / "sub" / "a.txt", "a");
    fs::create_directories(dir / "to" / "sub" / "a.txt");  // a folder where the file goes
    auto copied = platform::copy_tree(dir / "from", dir / "to", FileLinks::LeftOut);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().error, platform::os_error_text(EISDIR));
    EXPECT_EQ(copied.error().entry, fs::path("sub") / "a.txt");

    write_file(dir / "a-file", "x");
    auto blocked = platform::copy_tree(dir / "from", dir / "a-file" / "to", FileLinks::LeftOut);
    EXPECT_EQ(outcome(blocked), "err " + platform::os_error_text(ENOTDIR));
    EXPECT_EQ(blocked.error().entry, fs::path());
    EXPECT_EQ(outcome(platform::copy_tree(dir / "missing", dir / "to2", FileLinks::LeftOut)),
              "err " + platform::os_error_text(ENOENT));
}

TEST(CopyTree, LinksToFilesAreFollowedOrLeftOutAndNoOtherLinkIsCopied) {
    TempDir box;
    write_file(box / "outside.txt", "outside");
    write_file(box / "src" / "a.txt", "a");
    fs::create_symlink(box / "outside.txt", box / "src" / "link-to-file");
    fs::create_directory_symlink(box.path(), box / "src" / "link-to-folder");
    fs::create_symlink(box / "gone", box / "src" / "dangling");

    ASSERT_TRUE(platform::copy_tree(box / "src", box / "followed", FileLinks::Followed));
    EXPECT_FALSE(fs::is_symlink(box / "followed" / "link-to-file"));
    EXPECT_EQ(read_file(box / "followed" / "link-to-file"), "outside");

    ASSERT_TRUE(platform::copy_tree(box / "src", box / "left-out", FileLinks::LeftOut));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box / "left-out" / "link-to-file")));

    for (const char* copy : {"followed", "left-out"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(read_file(box / copy / "a.txt"), "a");
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / copy / "link-to-folder")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / copy / "dangling")));
    }
}

TEST(Sizes, FilesFoldersAndMissingPaths) {
    TempDir box;
    write_file(box / "f.bin", std::string(1000, 'x'));
    write_file(box / "d" / "a", std::string(10, 'a'));
    write_file(box / "d" / "e" / "b", std::string(20, 'b'));
    EXPECT_EQ(platform::path_size(box / "f.bin"), 1000u);
    EXPECT_EQ(platform::path_size(box / "d"), 30u);
    EXPECT_EQ(platform::path_size(box / "missing"), 0u);
    EXPECT_EQ(platform::sum_path_sizes({box / "f.bin", box / "d", box / "missing"}), 1030u);
    EXPECT_EQ(platform::sum_entry_sizes(box.path(), {"f.bin", "d", "missing"}), 1030u);
    platform::remove_path(box / "d");
    platform::remove_path(box / "f.bin");
    platform::remove_path(box / "missing");
    EXPECT_TRUE(fs::is_empty(box.path()));
}

}  // namespace
}  // namespace qor::testing
