// Sizes of paths and copies of folder trees, on real folders.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/folder_trees.h"
#include "platform/paths.h"
#include "platform/removal.h"
#include "test_support.h"

namespace qor::testing {
namespace {

using platform::FileLinks;

// The error text of a copy, or "ok".
std::string outcome(const std::expected<void, platform::CopyFailure>& copied) {
    // Folds a copy result into one string so a single EXPECT_EQ checks both success and the exact
    // system error text; on failure only the error field shows, never the entry.
    return copied ? "ok" : "err " + copied.error().error;
}

// Checks that copy_tree merges into a target folder that already exists, overwrites a file of the
// same name, recreates empty folders, and stops with the errno text when it fails.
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

    // A plain file sits where the target folder would be made, so making that folder fails with
    // ENOTDIR.
    write_file(box / "blocked", "a file where the target folder should be");
    EXPECT_EQ(outcome(platform::copy_tree(box / "src", box / "blocked", FileLinks::Followed)),
              "err Not a directory (os error 20)");
}

// Checks that a failure names the entry where the copy stopped, relative to the source root, and
// names no entry when the target root itself can't be made.
TEST(CopyTree, FailureIsAnsweredWithTheEntry) {
    TempDir dir;
    write_file(dir / "from" / "sub" / "a.txt", "a");
    // Writing sub/a.txt meets a folder and fails with EISDIR, so error.entry must be sub/a.txt and
    // not a full path.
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

// Only links to files differ between the two modes: Followed copies the file they lead to and
// LeftOut skips them. Links to folders and dangling links are absent from both copies, and the
// copy still succeeds.
TEST(CopyTree, LinksToFilesAreFollowedOrLeftOutAndNoOtherLinkIsCopied) {
    TempDir box;
    write_file(box / "outside.txt", "outside");
    write_file(box / "src" / "a.txt", "a");
    fs::create_symlink(box / "outside.txt", box / "src" / "link-to-file");
    // This link leads to box, which holds src. Following it would walk into src again, so the test
    // requires that it is left out in both modes.
    fs::create_directory_symlink(box.path(), box / "src" / "link-to-folder");
    fs::create_symlink(box / "gone", box / "src" / "dangling");

    ASSERT_TRUE(platform::copy_tree(box / "src", box / "followed", FileLinks::Followed));
    EXPECT_FALSE(fs::is_symlink(box / "followed" / "link-to-file"));
    EXPECT_EQ(read_file(box / "followed" / "link-to-file"), "outside");

    ASSERT_TRUE(platform::copy_tree(box / "src", box / "left-out", FileLinks::LeftOut));
    // symlink_status is used instead of exists so that a copied link would still be seen even if
    // it led nowhere. The entry must be wholly absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(box / "left-out" / "link-to-file")));

    for (const char* copy : {"followed", "left-out"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(read_file(box / copy / "a.txt"), "a");
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / copy / "link-to-folder")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / copy / "dangling")));
    }
}

// copy_tree_whole follows folder links, but it makes a real folder for each folder only once. A
// folder that is reached again becomes a link inside the copy that leads to its first copy. The
// folders field counts real directories only.
TEST(CopyTreeWhole, FoldersReachedThroughLinksAreCopiedEachOnce) {
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> make;  // below src, and what it links to
        std::map<std::string, std::string> reads;  // below the copy
        std::vector<std::string> links;  // below the copy: links to an earlier copy
        std::size_t folders;  // real folders in the copy, itself included
    };
    const std::vector<Case> cases{
        {"a link to a folder outside",
         [](const TempDir& box) {
             write_file(box / "outside" / "a.sav", "a");
             write_file(box / "outside" / "deep" / "b.sav", "b");
             fs::create_directories(box / "src");
             fs::create_directory_symlink(box / "outside", box / "src" / "slot");
         },
         {{"slot/a.sav", "a"}, {"slot/deep/b.sav", "b"}},
         {},
         3},
        {"links back to the copied folder and to the folder holding the copy",
         [](const TempDir& box) {
             write_file(box / "src" / "a.sav", "a");
             fs::create_directories(box / "src" / "sub");
             // again leads back to src. top is relative to src/sub, so "../.." reaches box, the
             // folder that holds src. box is copied as the real folder sub/top, and the src inside
             // it is met again and becomes a link. That gives 3 real folders: the root, sub and
             // sub/top.
             fs::create_directory_symlink(box / "src", box / "src" / "sub" / "again");
             fs::create_directory_symlink("../..", box / "src" / "sub" / "top");
         },
         {{"a.sav", "a"}, {"sub/again/a.sav", "a"}, {"sub/top/src/a.sav", "a"}},
         {"sub/again", "sub/top/src"},
         3},
        {"two links to one folder",
         [](const TempDir& box) {
             write_file(box / "outside" / "s.sav", "s");
             fs::create_directories(box / "src");
             fs::create_directory_symlink(box / "outside", box / "src" / "one");
             // Both links lead to one folder, and a count of 2 (the root plus one) proves it was
             // copied once. Which of the two names became the link is left unchecked, since links
             // is empty.
             fs::create_directory_symlink(box / "outside", box / "src" / "two");
         },
         {{"one/s.sav", "s"}, {"two/s.sav", "s"}},
         {},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        c.make(box);
        ASSERT_EQ(outcome(platform::copy_tree_whole(box / "src", box / "copy")), "ok");
        EXPECT_TRUE(platform::holds_whole_copy(box / "copy", box / "src"));
        for (const auto& [file, content] : c.reads) EXPECT_EQ(read_file(box / "copy" / file), content) << file;
        for (const auto& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(box / "copy" / link)) << link;
            // It names a folder of the copy, never the source.
            EXPECT_TRUE(platform::path_begins_with(fs::canonical(box / "copy" / link), fs::canonical(box / "copy")));
        }
        // Starts at 1 because the iterator never lists its own root. recursive_directory_iterator
        // does not descend into directory links by default, and the is_symlink test keeps links to
        // folders out of the count.
        std::size_t folders = 1;
        for (fs::recursive_directory_iterator it(box / "copy"), end; it != end; ++it)
            folders += it->is_directory() && !it->is_symlink();
        EXPECT_EQ(folders, c.folders);
    }
}

// A whole copy holds its source until anything of it differs; what no
// copy takes is never held, and nothing blocks the look.
TEST(HoldsWholeCopy, AnyDifferenceOrWhatNoCopyTakesIsNoProof) {
    // change edits the tree after a successful copy, and held is what holds_whole_copy must
    // answer. A file removed from src still counts as held, because only what src now has is
    // checked against the copy.
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> change;  // after the copy
        bool held;
    };
    // 3 << 20 is 3 MiB. A case that changes only its last byte proves the whole content is
    // compared, not just the length or the first bytes.
    const std::string big(3 << 20, 'b');
    const auto pipe_in_source = [](const TempDir& box) { ASSERT_EQ(::mkfifo((box / "src" / "p").c_str(), 0600), 0); };
    const std::vector<Case> cases{
        {"nothing changed", [](const TempDir&) {}, true},
        {"a file of the source gone", [](const TempDir& box) { fs::remove(box / "src" / "a.sav"); }, true},
        {"a file of the copy gone", [](const TempDir& box) { fs::remove(box / "copy" / "slot" / "b.sav"); }, false},
        {"the same length, one byte else", [](const TempDir& box) { write_file(box / "copy" / "slot" / "b.sav", "B"); },
         false},
        {"the last byte of a big file else",
         [&](const TempDir& box) { write_file(box / "copy" / "big.sav", big.substr(0, big.size() - 1) + 'c'); }, false},
        {"a file of the copy longer", [](const TempDir& box) { write_file(box / "copy" / "a.sav", "aa"); }, false},
        {"a file of the copy a link to its equal",
         [](const TempDir& box) {
             fs::rename(box / "copy" / "a.sav", box / "a-elsewhere.sav");
             // The copy entry now has equal content but is a symlink, and a link does not count as
             // a copied file.
             fs::create_symlink(box / "a-elsewhere.sav", box / "copy" / "a.sav");
         },
         false},
        {"a folder of the copy a link to its equal",
         [](const TempDir& box) {
             fs::rename(box / "copy" / "slot", box / "slot-elsewhere");
             // The same as a file link, but for a folder. A copy reached through a link is not
             // held, even though every file read through it still matches.
             fs::create_directory_symlink(box / "slot-elsewhere", box / "copy" / "slot");
         },
         false},
        {"a file of the copy the source's own, linked hard",
         [](const TempDir& box) {
             fs::remove(box / "copy" / "a.sav");
             // A hard link shares the source's own file. Its bytes match, but it is not a separate
             // copy, so the answer must be false.
             fs::create_hard_link(box / "src" / "a.sav", box / "copy" / "a.sav");
         },
         false},
        {"a new file in the source", [](const TempDir& box) { write_file(box / "src" / "new.sav", "new"); }, false},
        {"a pipe in the source", pipe_in_source, false},
        {"a pipe in the copy where a file was",
         [](const TempDir& box) {
             fs::remove(box / "copy" / "a.sav");
             ASSERT_EQ(::mkfifo((box / "copy" / "a.sav").c_str(), 0600), 0);
         },
         false},
        {"a link that leads nowhere in the source",
         [](const TempDir& box) { fs::create_symlink("missing", box / "src" / "gone"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        write_file(box / "src" / "a.sav", "a");
        write_file(box / "src" / "slot" / "b.sav", "b");
        write_file(box / "src" / "big.sav", big);
        ASSERT_EQ(outcome(platform::copy_tree_whole(box / "src", box / "copy")), "ok");
        c.change(box);
        // Picks the FIFO to guard: the one in src if this case made it, otherwise copy/a.sav,
        // which is a FIFO in one case and a plain file in the rest.
        const auto held = run_unblocking(box / (fs::exists(box / "src" / "p") ? "src/p" : "copy/a.sav"),
                                         [&] { return platform::holds_whole_copy(box / "copy", box / "src"); });
        EXPECT_FALSE(held.blocked);
        EXPECT_EQ(held.result, c.held);
    }
    // A copy reached through a link at its top: its link for the source
    // folder met again must lead to that copy.
    {
        TempDir box;
        write_file(box / "src" / "a.sav", "a");
        fs::create_directory_symlink(box / "src", box / "src" / "again");
        ASSERT_EQ(outcome(platform::copy_tree_whole(box / "src", box / "real-copy")), "ok");
        // The copy is reached through a link at its top, while the copy's again link leads to
        // real-copy. The check must resolve the top before it matches the repeated folder against
        // it.
        fs::create_directory_symlink(box / "real-copy", box / "copy");
        EXPECT_TRUE(platform::holds_whole_copy(box / "copy", box / "src"));
        fs::remove(box / "real-copy" / "again");
        // again now leads nowhere, so the repeat of src in the copy no longer matches and the
        // answer turns false.
        fs::create_directory_symlink("missing", box / "real-copy" / "again");
        EXPECT_FALSE(platform::holds_whole_copy(box / "copy", box / "src"));
    }
    // A folder, or a file, is no copy of itself.
    TempDir box;
    write_file(box / "src" / "a.sav", "a");
    fs::create_directory_symlink(box / "src", box / "link-to-src");
    // link-to-src resolves to src itself, so the copy side and the source are one folder and this
    // is not a copy.
    EXPECT_FALSE(platform::holds_whole_copy(box / "link-to-src", box / "src"));
    // A file compared with itself is likewise not a copy.
    EXPECT_FALSE(platform::holds_whole_copy(box / "src" / "a.sav", box / "src" / "a.sav"));
}

// For each source entry copy_tree_whole can't take, why_not_copied_whole gives the same reason the
// failed copy reports. The failure also names the entry relative to src and sets refused.
TEST(CopyTreeWhole, WhatCannotBeCopiedStopsTheCopyNamingIt) {
    struct Case {
        std::string name;
        std::string entry;  // below src
        std::function<void(const fs::path&)> make;
        std::string why;
    };
    const std::vector<Case> cases{
        {"a pipe", "slots/pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "it is not a file or folder"},
        {"a link to a pipe", "slots/to-pipe",
         [](const fs::path& at) {
             // at is src/slots/to-pipe, and three parent_path steps reach box, where the FIFO is
             // made. The link "../../fifo", read from src/slots, resolves to that same box/fifo.
             ASSERT_EQ(::mkfifo((at.parent_path().parent_path().parent_path() / "fifo").c_str(), 0600), 0);
             fs::create_symlink("../../fifo", at);
         },
         "it is not a file or folder"},
        {"a link that leads nowhere", "slots/gone", [](const fs::path& at) { fs::create_symlink("missing", at); },
         "it is a link that leads nowhere"},
        {"a link to a file's child", "slots/under-file",
         [](const fs::path& at) { fs::create_symlink("../a.sav/x", at); }, "it is a link that leads nowhere"},
        {"a link loop", "slots/loop", [](const fs::path& at) { fs::create_symlink("loop", at); },
         platform::os_error_text(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        write_file(box / "src" / "a.sav", "a");
        fs::create_directories(box / "src" / "slots");
        c.make(box / "src" / c.entry);
        EXPECT_EQ(platform::why_not_copied_whole(box / "src" / c.entry), c.why);
        // run_unblocking watches the entry, so a copy that opened the FIFO and waited would show
        // up as blocked instead of hanging the test.
        const auto copied =
            run_unblocking(box / "src" / c.entry, [&] { return platform::copy_tree_whole(box / "src", box / "copy"); });
        EXPECT_FALSE(copied.blocked);
        ASSERT_FALSE(copied.result);
        EXPECT_EQ(copied.result.error().error, c.why);
        EXPECT_EQ(copied.result.error().entry, fs::path(c.entry));
        // refused tells a source entry judged uncopyable apart from a failure to write, which the
        // block below shows with refused false.
        EXPECT_TRUE(copied.result.error().refused);
    }
    // A failure to write is no refusal.
    TempDir box;
    write_file(box / "src" / "a.sav", "a");
    // A folder stands where the copy's a.sav goes, so writing it fails with EISDIR. That is an
    // error of the target, not a refusal of the source.
    fs::create_directories(box / "copy" / "a.sav");
    const auto blocked = platform::copy_tree_whole(box / "src", box / "copy");
    EXPECT_EQ(outcome(blocked), "err " + platform::os_error_text(EISDIR));
    EXPECT_FALSE(blocked.error().refused);
}

// Plain files, folders and links to either are all copyable, so the answer is nullopt. A missing
// path gives the ENOENT text.
TEST(CopyTreeWhole, FilesAndFoldersAreCopiable) {
    TempDir box;
    write_file(box / "file", "f");
    fs::create_directories(box / "folder");
    fs::create_symlink("file", box / "link-to-file");
    fs::create_directory_symlink("folder", box / "link-to-folder");
    for (const char* name : {"file", "folder", "link-to-file", "link-to-folder"})
        EXPECT_EQ(platform::why_not_copied_whole(box / name), std::nullopt) << name;
    EXPECT_EQ(platform::why_not_copied_whole(box / "missing"), platform::os_error_text(ENOENT));
}

// Builds a chain of nested "d" folders exactly kMaxCopyDepth deep, then one deeper. The first
// copies fully, and the second is refused, naming the deepest folder.
TEST(CopyTreeWhole, DepthIsBounded) {
    for (const int depth : {platform::kMaxCopyDepth, platform::kMaxCopyDepth + 1}) {
        SCOPED_TRACE(depth);
        TempDir box;
        fs::path deepest;
        // deepest is relative, for example d/d/d for a depth of 3, so it can be appended to both
        // src and copy and compared with error.entry.
        for (int level = 0; level < depth; ++level) deepest /= "d";
        write_file(box / "src" / deepest / "deep.sav", "deep");
        const auto copied = platform::copy_tree_whole(box / "src", box / "copy");
        if (depth <= platform::kMaxCopyDepth) {
            EXPECT_EQ(outcome(copied), "ok");
            EXPECT_EQ(read_file(box / "copy" / deepest / "deep.sav"), "deep");
        } else {
            ASSERT_FALSE(copied);
            EXPECT_TRUE(copied.error().refused);
            EXPECT_EQ(copied.error().entry, deepest);
            EXPECT_EQ(copied.error().error, "its folders are nested more than 100 deep");
        }
    }
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& folder) {
    // Only the direct children, by file name, so leftover work folders or partial targets beside
    // the target would show up.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// copy_tree_into_place leaves either the whole copy at the target or the target as it was. A
// non-empty target fails with ENOTEMPTY, an uncopyable source entry fails with its reason, and
// nothing new is left in place.
TEST(CopyTreeIntoPlace, TheTargetIsTheWholeCopyOrAsItWas) {
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> make;  // the target's state before
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no target", [](const TempDir&) {}, "ok"},
        {"an empty folder", [](const TempDir& box) { fs::create_directories(box / "place" / "save"); }, "ok"},
        {"a folder with a file", [](const TempDir& box) { write_file(box / "place" / "save" / "x", "theirs"); },
         "err " + platform::os_error_text(ENOTEMPTY)},
        {"a pipe among the source's files",
         [](const TempDir& box) { ASSERT_EQ(::mkfifo((box / "src" / "z-pipe").c_str(), 0600), 0); },
         "err it is not a file or folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        write_file(box / "src" / "a.sav", "a");
        write_file(box / "src" / "sub" / "b.sav", "b");
        fs::create_directories(box / "place");
        c.make(box);
        // Recorded before the copy to decide afterwards whether place must still hold save.
        const bool had_target = fs::exists(box / "place" / "save");
        const auto before = had_target ? names_in(box / "place" / "save") : std::set<std::string>{};
        EXPECT_EQ(outcome(platform::copy_tree_into_place(box / "src", box / "place" / "save")), c.expected);
        // place must hold just save when a target existed or the copy succeeded, and be empty
        // otherwise: no work folder or half-made target stays behind.
        EXPECT_EQ(names_in(box / "place"),
                  (had_target || c.expected == "ok" ? std::set<std::string>{"save"} : std::set<std::string>{}));
        if (c.expected == "ok") {
            EXPECT_EQ(read_file(box / "place" / "save" / "a.sav"), "a");
            EXPECT_EQ(read_file(box / "place" / "save" / "sub" / "b.sav"), "b");
        } else if (had_target) {
            // After a failure the old target's names must be unchanged.
            EXPECT_EQ(names_in(box / "place" / "save"), before);
        }
    }
}

// Folders named "." + the target's name + ".moving-" + digits beside the target are leftovers of
// earlier copies. copy_tree_into_place removes them unless one is locked. Names of another shape,
// those of other targets, non-hidden ones and links are kept.
TEST(CopyTreeIntoPlace, OnlyWorkFoldersNoProcessHoldsAreRemoved) {
    TempDir box;
    write_file(box / "src" / "a.sav", "a");
    const fs::path place = box / "place";
    write_file(place / ".save.moving-4000000" / "half.sav", "left by a killed copy");
    write_file(place / ".save.moving-4000001" / "half.sav", "a copy that runs");
    write_file(place / ".save.moving-x1" / "keep", "not a work name");
    write_file(place / ".other.moving-4000002" / "keep", "another target's");
    write_file(place / "save.moving-4000003" / "keep", "not hidden");
    write_file(box / "outside" / "keep", "outside");
    fs::create_directory_symlink(box / "outside", place / ".save.moving-4000004");
    // A copy that runs holds its work folder.
    platform::FileDescriptor held(::open((place / ".save.moving-4000001").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(outcome(platform::copy_tree_into_place(box / "src", place / "save")), "ok");
    EXPECT_EQ(names_in(place),
              (std::set<std::string>{".save.moving-4000001", ".save.moving-x1", ".other.moving-4000002",
                                     "save.moving-4000003", ".save.moving-4000004", "save"}));
    EXPECT_EQ(read_file(box / "outside" / "keep"), "outside");

    // Closing the descriptor drops the lock, so the next cleanup removes that folder while the
    // finished save stays.
    held.reset();
    platform::remove_leftover_work_folders(place / "save");
    EXPECT_FALSE(fs::exists(place / ".save.moving-4000001"));
    EXPECT_EQ(read_file(place / "save" / "a.sav"), "a");
}

// path_size adds the bytes of the files under a folder and gives 0 for a missing path. Both sums
// total 1000 + 10 + 20 + 0 = 1030. remove_path on a missing path doesn't throw, and box ends
// empty.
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
