// Whole-file reads of what the player's disk may hold where a file is
// expected, copies into place, and the temporaries the writers leave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support.h"

namespace qor::testing {
namespace {

// The read, on a thread of its own that a named pipe cannot hold.
auto read_guarded(const fs::path& path, std::uint64_t limit = platform::kSmallFileLimit) {
    return run_unblocking(path, [&] { return platform::read_file_bytes(path, limit); });
}

// Errors read as the system's message followed by its errno in brackets: 27 past the limit, 22 for
// a pipe or a link to a device, 21 for a folder, 2 for nothing there. A link to a regular file is
// followed, and 4096 bytes pass a limit of 4096.
TEST(ReadFileBytes, OnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    write_file(dir / "small.ini", "QOR_SAVE=x\n");
    write_file(dir / "at-limit.bin", std::string(4096, 'a'));
    write_file(dir / "past-limit.bin", std::string(4097, 'a'));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zeros");
    fs::create_symlink(dir / "small.ini", dir / "link.ini");
    fs::create_directory(dir / "folder");
    struct Case {
        std::string name;
        fs::path path;
        std::expected<std::string, std::string> expected;
    };
    const std::vector<Case> cases{
        {"a small file", dir / "small.ini", "QOR_SAVE=x\n"},
        {"a link to one", dir / "link.ini", "QOR_SAVE=x\n"},
        {"exactly the limit", dir / "at-limit.bin", std::string(4096, 'a')},
        {"one byte past it", dir / "past-limit.bin", std::unexpected("File too large (os error 27)")},
        {"a named pipe", dir / "pipe", std::unexpected("Invalid argument (os error 22)")},
        {"a link to a device", dir / "zeros", std::unexpected("Invalid argument (os error 22)")},
        {"a folder", dir / "folder", std::unexpected("Is a directory (os error 21)")},
        {"nothing", dir / "missing", std::unexpected("No such file or directory (os error 2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_guarded(c.path, 4096);
        // The call must return on its own rather than wait on the pipe or the device.
        EXPECT_FALSE(read.blocked);
        EXPECT_EQ(read.result, c.expected);
    }
}

TEST(ReadFileBytes, AFileTheSystemCallsEmptyIsReadToItsEnd) {
    // /proc files report no size; they are read until they end.
    auto status = platform::read_file_bytes("/proc/self/status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(ReadFileBytes, AHugeSparseFileIsRefusedUnread) {
    TempDir dir;
    const fs::path huge = dir / "title.keys";
    write_file(huge, "");
    // 3 << 30 makes a 3 GiB file with no data written. It must fail on its size alone, with the
    // same error as one byte past a limit.
    fs::resize_file(huge, std::uint64_t{3} << 30);
    const auto read = read_guarded(huge);
    EXPECT_EQ(read.result, std::unexpected(std::string("File too large (os error 27)")));
    // The UTF-8 read refuses it as well.
    EXPECT_FALSE(platform::read_utf8_file(huge));
}

// The mode of a file, permission bits only.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Sorted, so comparisons do not depend on the order in which the folder lists its entries.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The source's owner-only read and write bits carry over to the copy, and a dangling link at the
// target is replaced by a regular file in the target folder.
TEST(CopyFileOver, RegularFilesIntoPlaceNeverThroughALink) {
    TempDir dir;
    write_file(dir / "from" / "slot.sav", "saved");
    fs::permissions(dir / "from" / "slot.sav", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "from" / "slot.sav", dir / "from" / "link.sav");
    fs::create_directories(dir / "to");
    // A dangling link at the target must not lead the copy outside the folder.
    fs::create_symlink(dir / "outside.sav", dir / "to" / "slot.sav");
    ASSERT_TRUE(platform::copy_file_over(dir / "from" / "slot.sav", dir / "to" / "slot.sav"));
    EXPECT_FALSE(fs::exists(dir / "outside.sav"));
    EXPECT_FALSE(fs::is_symlink(dir / "to" / "slot.sav"));
    EXPECT_EQ(read_file(dir / "to" / "slot.sav"), "saved");
    EXPECT_EQ(mode_of(dir / "to" / "slot.sav"), fs::perms::owner_read | fs::perms::owner_write);

    // A link to a regular file copies that file.
    ASSERT_TRUE(platform::copy_file_over(dir / "from" / "link.sav", dir / "to" / "linked.sav"));
    EXPECT_FALSE(fs::is_symlink(dir / "to" / "linked.sav"));
    EXPECT_EQ(read_file(dir / "to" / "linked.sav"), "saved");
    // Only the two copies remain; no temporary is left beside them.
    EXPECT_EQ(names_in(dir / "to"), (std::vector<std::string>{"linked.sav", "slot.sav"}));
}

// Each refusal reports errno 22 without blocking and creates nothing in the target folder.
TEST(CopyFileOver, WhatIsNoRegularFileIsRefusedAndLeavesNothing) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zeros");
    fs::create_directories(dir / "to");
    for (const char* name : {"pipe", "zeros"}) {
        SCOPED_TRACE(name);
        const auto copied =
            run_unblocking(dir / name, [&] { return platform::copy_file_over(dir / name, dir / "to" / name); });
        EXPECT_FALSE(copied.blocked);
        EXPECT_EQ(copied.result, std::unexpected(std::string("Invalid argument (os error 22)")));
    }
    EXPECT_TRUE(fs::is_empty(dir / "to"));
}

TEST(CopyFileOver, AFailedCopyLeavesNoPartBehind) {
    TempDir dir;
    write_file(dir / "big.nsp", std::string(200000, 'n'));
    fs::create_directories(dir / "to");
    std::expected<void, std::string> copied;
    {
        // The limit holds only inside the braces, so the checks below run without it. 200000 bytes
        // cannot be written under a limit of 65536.
        FileSizeLimit limit(65536);
        copied = platform::copy_file_over(dir / "big.nsp", dir / "to" / "big.nsp");
    }
    EXPECT_EQ(copied, std::unexpected(std::string("File too large (os error 27)")));
    // The part written before the failure is gone as well.
    EXPECT_TRUE(fs::is_empty(dir / "to"));
}

TEST(WriteFileAtomically, RemovesTheTemporariesOfWritersThatNoLongerRun) {
    TempDir dir;
    // ended_pid gives a process that has ended; the test's parent is still running.
    const std::string dead = std::to_string(ended_pid());
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> left{
        ".launcher.json.tmp-" + dead + "-0", ".launcher.json.tmp-" + dead + "-17",
        ".play.json.tmp-" + dead + "-0",  // another file's
    };
    const std::vector<std::string> kept{
        ".launcher.json.tmp-" + alive + "-0",  // its writer may still be at work
        ".launcher.json.tmp-" + dead,  // not a name the writer gives
        ".launcher.json.tmp-" + dead + "-0x", "launcher.json.tmp-" + dead + "-0", "..tmp-" + dead + "-0",
    };
    for (const auto& name : left) write_file(dir / name, "half");
    for (const auto& name : kept) write_file(dir / name, "half");
    // Writing launcher.json is what sweeps the folder.
    ASSERT_TRUE(platform::write_file_atomically(dir / "launcher.json", "{}"));
    std::vector<std::string> expected = kept;
    expected.push_back("launcher.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir / "launcher.json"), "{}");

    // A copy into place cleans up after copies the same way.
    write_file(dir / "a.nsp", "addon");
    fs::create_directories(dir / "dlc");
    write_file(dir / "dlc" / (".a.nsp.tmp-" + dead + "-3"), "part");
    // Copying a.nsp clears the ended writer's .a.nsp temporary in the target folder.
    ASSERT_TRUE(platform::copy_file_over(dir / "a.nsp", dir / "dlc" / "a.nsp"));
    EXPECT_EQ(names_in(dir / "dlc"), std::vector<std::string>{"a.nsp"});
}

// Each of four kinds, named directly and behind a link, is tried only where this system lets the
// test make it.
TEST(WriteFileAtomically, WhatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    struct Case {
        std::string name;
        Special kind;
        bool behind_a_link;
    };
    std::vector<Case> cases;
    for (bool link : {false, true}) {
        const std::string how = link ? "a link to " : "";
        cases.push_back({how + "a device", Special::Device, link});
        cases.push_back({how + "a named pipe", Special::Pipe, link});
        cases.push_back({how + "a socket", Special::Socket, link});
        cases.push_back({how + "a folder", Special::Folder, link});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!can_be_made_here(c.kind)) continue;
        TempDir dir;
        const fs::path node = dir / "node";
        ASSERT_TRUE(make_special(node, c.kind));
        const fs::path file = c.behind_a_link ? dir / "launcher.json" : node;
        // Behind a link, launcher.json is the link and the node is its target.
        if (c.behind_a_link) fs::create_symlink(node, file);
        const auto node_before = entry_kind(node);
        const auto file_before = entry_kind(file);
        const auto listing = names_in(dir.path());

        const auto written = run_unblocking(node, [&] { return platform::write_file_atomically(file, "{}"); });
        EXPECT_FALSE(written.blocked);
        // A folder fails with errno 21. Every other kind fails with the path as given, the link
        // when there is one, named as no regular file.
        EXPECT_EQ(written.result,
                  std::unexpected(c.kind == Special::Folder ? std::string("Is a directory (os error 21)")
                                                            : file.string() + " is not a regular file"));
        // Neither the node nor a link in front of it changes kind.
        EXPECT_EQ(entry_kind(node), node_before);
        EXPECT_EQ(entry_kind(file), file_before);
        EXPECT_EQ(names_in(dir.path()), listing);  // no temporary left either
    }
}

// The dangling link is replaced by a regular file where the link was, and nothing is created where
// it pointed.
TEST(WriteFileAtomically, ALinkThatLeadsNowhereIsReplacedInItsFolder) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere" / "missing.json", dir / "launcher.json");
    ASSERT_TRUE(platform::write_file_atomically(dir / "launcher.json", "{}"));
    EXPECT_FALSE(fs::is_symlink(dir / "launcher.json"));
    EXPECT_EQ(read_file(dir / "launcher.json"), "{}");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // A link to itself names no file either.
    fs::create_symlink(dir / "loop.json", dir / "loop.json");
    ASSERT_TRUE(platform::write_file_atomically(dir / "loop.json", "{}"));
    EXPECT_FALSE(fs::is_symlink(dir / "loop.json"));
    EXPECT_EQ(read_file(dir / "loop.json"), "{}");
}

// Temporaries of other names stay even when their process has ended. Writing launcher.json removes
// only its own regular-file temporary, and a folder bearing such a name stays.
TEST(WriteFileAtomically, OnlyTheTemporariesOfTheFilesWrittenThereGo) {
    TempDir dir;
    const std::string dead = std::to_string(ended_pid());
    const std::vector<std::string> players{
        ".thesis.docx.tmp-" + dead + "-1", ".notes.md.tmp-" + dead + "-0",
        ".config.toml.tmp-" + dead + "-2",  // until a config.toml is written here
    };
    for (const auto& name : players) write_file(dir / name, "the player's");
    write_file(dir / (".launcher.json.tmp-" + dead + "-4"), "half");
    fs::create_directories(dir / (".launcher.json.tmp-" + dead + "-5"));  // a folder is no temporary of ours

    ASSERT_TRUE(platform::write_file_atomically(dir / "launcher.json", "{}"));
    std::vector<std::string> expected = players;
    expected.push_back(".launcher.json.tmp-" + dead + "-5");
    expected.push_back("launcher.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);

    // A later write of another file in the same folder clears that file's.
    ASSERT_TRUE(platform::write_file_atomically(dir / "config.toml", "x = 1\n"));
    // Only config.toml's temporary goes; everything else stays as it was.
    std::erase(expected, ".config.toml.tmp-" + dead + "-2");
    expected.push_back("config.toml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
}

// The predicate is asked of the file a temporary belongs to, since .a.zip.tmp-… itself does not
// end in .zip. The ended process's .a.zip temporary goes, while the live one's, the .b.txt one and
// a.zip itself stay.
TEST(RemoveStaleTemporaries, OnlyTheNamesAskedForAndOnlyOfWritersGone) {
    TempDir dir;
    const std::string dead = std::to_string(ended_pid());
    const std::string alive = std::to_string(::getppid());
    for (const auto& name :
         {".a.zip.tmp-" + dead + "-0", ".a.zip.tmp-" + alive + "-0", ".b.txt.tmp-" + dead + "-0", std::string("a.zip")})
        write_file(dir / name, "x");
    platform::remove_stale_temporaries(dir.path(), [](std::string_view name) { return name.ends_with(".zip"); });
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".a.zip.tmp-" + alive + "-0", ".b.txt.tmp-" + dead + "-0", "a.zip"}));
    // A folder that is not there is no failure.
    platform::remove_stale_temporaries(dir / "none", [](std::string_view) { return true; });
}

}  // namespace
}  // namespace qor::testing
