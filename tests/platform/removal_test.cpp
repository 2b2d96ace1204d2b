// Removing trees without reaching through links or into mounted file
// systems, and the places no removal may take.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/removal.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// A folder outside the tree being removed, with a file that must survive.
struct Outside {
    // Lives outside every tree under removal; its file must stay whole.
    TempDir dir;
    Outside() { write_file(dir / "keep" / "precious.txt", "mine"); }
    fs::path folder() const { return dir / "keep"; }
    bool intact() const { return read_file(dir / "keep" / "precious.txt") == "mine"; }
};

}  // namespace

// The tree holds a link to an outside folder, a link to an outside file, a link back to the tree's
// own root and a dangling link. Following any of them would delete outside data or walk forever
// through the loop; each must go only as a link.
TEST(RemoveTree, LinksInsideAreRemovedAsLinksAndWhatTheyLeadToStays) {
    Outside outside;
    TempDir dir;
    const fs::path tree = dir / "tree";
    write_file(tree / "a" / "b" / "file.bin", "x");
    fs::create_directory_symlink(outside.folder(), tree / "a" / "to-folder");
    fs::create_symlink(outside.folder() / "precious.txt", tree / "a" / "b" / "to-file");
    fs::create_directory_symlink(tree, tree / "a" / "loop");
    fs::create_symlink(dir / "nowhere", tree / "dangling");

    EXPECT_TRUE(platform::remove_tree(tree).has_value());
    EXPECT_TRUE(gone(tree));
    EXPECT_TRUE(outside.intact());
}

TEST(RemoveTree, ALinkGivenItselfIsRemovedNotItsTarget) {
    Outside outside;
    TempDir dir;
    fs::create_directory_symlink(outside.folder(), dir / "link");
    // With a trailing slash, path lookup normally resolves to the link's target, yet the link
    // itself must be what goes. The link is remade before the second spelling.
    for (const char* written : {"link", "link/"}) {
        SCOPED_TRACE(written);
        if (gone(dir / "link")) fs::create_directory_symlink(outside.folder(), dir / "link");
        EXPECT_TRUE(platform::remove_tree(dir / written).has_value());
        EXPECT_TRUE(gone(dir / "link"));
        EXPECT_TRUE(outside.intact());
    }
}

// "work" is a link to the outside folder, so reaching "work/derira" would leave the install
// folder; remove_below must refuse with an error and delete nothing.
TEST(RemoveBelow, ALinkAmongTheFoldersOnTheWayRemovesNothing) {
    Outside outside;
    write_file(outside.folder() / "derira" / "x.o", "object");
    TempDir install;
    fs::create_directory_symlink(outside.folder(), install / "work");

    auto removed = platform::remove_below(install.path(), "work/derira");
    EXPECT_FALSE(removed.has_value());
    EXPECT_TRUE(fs::exists(outside.folder() / "derira" / "x.o"));
    EXPECT_TRUE(outside.intact());
}

// A missing target, and even a missing base, count as already removed. A ".." in the relative
// part, or at the end of a tree path, is refused with EINVAL, and "/" is refused too.
TEST(RemoveBelow, MissingPartsAreNoFailureAndDotDotIsRefused) {
    TempDir dir;
    EXPECT_TRUE(platform::remove_below(dir.path(), "work/derira").has_value());
    EXPECT_TRUE(platform::remove_below(dir / "missing", "x").has_value());
    write_file(dir / "sub" / "f", "x");
    EXPECT_EQ(platform::remove_below(dir / "sub", "../sub").error(), "Invalid argument (os error 22)");
    EXPECT_EQ(platform::remove_tree(dir / "sub" / "..").error(), "Invalid argument (os error 22)");
    EXPECT_FALSE(platform::remove_tree("/").has_value());
    EXPECT_TRUE(fs::exists(dir / "sub" / "f"));
}

// 500 levels of "level-name/" come to about 5500 bytes, past Linux's PATH_MAX of 4096, so removal
// must work through relative steps rather than full paths.
TEST(RemoveTree, ATreeDeeperThanAPathCanNameIsRemoved) {
    TempDir dir;
    // Built with relative steps: the full path is far longer than PATH_MAX.
    fs::create_directory(dir / "deep");
    int fd = ::open((dir / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level is opened from the one above it and the older descriptor is closed, so only one
    // stays open.
    for (int level = 0; level < 500; ++level) {
        ASSERT_EQ(::mkdirat(fd, "level-name", 0700), 0);
        int below = ::openat(fd, "level-name", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = below;
        ASSERT_GE(fd, 0);
    }
    ::close(::openat(fd, "leaf", O_WRONLY | O_CREAT, 0600));
    ::close(fd);
    EXPECT_TRUE(platform::remove_tree(dir / "deep").has_value());
    EXPECT_TRUE(gone(dir / "deep"));
}

// A held file cannot be removed; remove_tree must report its error yet still remove the siblings
// before and after it. The hold is released when the block ends, before the checks.
TEST(RemoveTree, AFileThatCannotGoIsNamedByItsErrorAndTheRestGoes) {
    TempDir dir;
    write_file(dir / "tree" / "a.bin", "a");
    write_file(dir / "tree" / "held" / "stuck.bin", "stuck");
    write_file(dir / "tree" / "z.bin", "z");
    std::optional<std::string> error;
    {
        HeldFile held(dir / "tree" / "held" / "stuck.bin");
        if (!held.held()) GTEST_SKIP() << "no way to hold a file here";
        auto removed = platform::remove_tree(dir / "tree");
        ASSERT_FALSE(removed.has_value());
        error = removed.error();
    }
    // The error may be EPERM or EACCES, depending on how the file could be held.
    EXPECT_TRUE(*error == "Operation not permitted (os error 1)" || *error == "Permission denied (os error 13)")
        << *error;
    EXPECT_TRUE(fs::exists(dir / "tree" / "held" / "stuck.bin"));
    EXPECT_TRUE(gone(dir / "tree" / "a.bin"));
    EXPECT_TRUE(gone(dir / "tree" / "z.bin"));
}

// A tmpfs mounted inside the tree must not be descended into: removal fails with EXDEV, the
// mount's file stays, and the rest of the tree goes.
TEST(RemoveTree, AMountedFileSystemInsideIsLeftAlone) {
    TempDir dir;
    write_file(dir / "tree" / "file.bin", "x");
    TmpfsMount mount(dir / "tree" / "mnt", "1m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting is not allowed here";
    write_file(dir / "tree" / "mnt" / "on-the-mount.txt", "other disk");

    EXPECT_TRUE(platform::is_file_system_root(dir / "tree" / "mnt"));
    auto removed = platform::remove_tree(dir / "tree");
    EXPECT_EQ(removed.error(), "Invalid cross-device link (os error 18)");
    EXPECT_EQ(read_file(dir / "tree" / "mnt" / "on-the-mount.txt"), "other disk");
    EXPECT_TRUE(gone(dir / "tree" / "file.bin"));
}

// Only "/" counts as a file system root here; a plain temporary folder and a missing path do not.
// The home list must contain both $HOME and /root.
TEST(Removal, FileSystemRootsAndHomes) {
    TempDir dir;
    EXPECT_TRUE(platform::is_file_system_root("/"));
    EXPECT_FALSE(platform::is_file_system_root(dir.path()));
    EXPECT_FALSE(platform::is_file_system_root(dir / "missing"));

    ScopedEnv home("HOME", (dir / "me").string());
    auto homes = platform::home_folders();
    EXPECT_NE(std::find(homes.begin(), homes.end(), dir / "me"), homes.end());
    EXPECT_NE(std::find(homes.begin(), homes.end(), fs::path("/root")), homes.end())
        << "the accounts' homes are listed";
}
