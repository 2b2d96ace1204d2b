// Freeing the build's leftovers and deleting the player's original files,
// on real folders, with links and places that must never go.
#include <gtest/gtest.h>

#include "check/dump_maker.h"
#include "state/clean_up.h"
#include "state/state_file.h"
#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Builds a blank state with only the install folder, the mode and the slot paths set, which is all
// the originals tests need.
State dump_state(const fs::path& install, std::string mode, SlotPaths paths) {
    State state = state::blank_state();
    state.install = install.string();
    state.mode = std::move(mode);
    state.paths = std::move(paths);
    return state;
}

// Serialises each entry with state::to_json into one JSON array string, so a whole list, order
// included, compares in one EXPECT_EQ.
std::string listed(const std::vector<state::OriginalFile>& files) {
    Json list = Json::array();
    for (const auto& file : files) list.push_back(state::to_json(file));
    return list.dump();
}

}  // namespace

TEST(FreeSpace, TheBuildFoldersGoOnceAndALinkAmongThemLeadsNowhere) {
    TempDir dir;
    const fs::path install = dir / "install";
    // The toolchain files, 1000 and 234 bytes, add up to the 1234 bytes expected from the first
    // call.
    write_file(install / "builder" / "toolchain" / "bin" / "cc", std::string(1000, 'c'));
    write_file(install / "builder" / "toolchain" / "lib" / "a", std::string(234, 'a'));
    write_file(dir / "elsewhere" / "derira" / "keep.o", "mine");
    write_file(dir / "elsewhere" / "build" / "obj" / "keep.o", "mine");
    fs::create_directories(install / "work");
    // These links carry build-folder names but point outside the install; free_space must remove
    // the links without entering them.
    fs::create_directory_symlink(dir / "elsewhere" / "derira", install / "work" / "derira");
    fs::create_directory_symlink(dir / "elsewhere" / "build", install / "work" / "build");
    // This 4-byte file and the two keep.o files are reached only through links, and none of them
    // is part of the 1234 bytes.
    write_file(install / "work" / "build" / "qor.exe", "game");

    EXPECT_EQ(state::free_space(install), 1234u);
    // A second call finds nothing left and returns 0, so each leftover is freed only once.
    EXPECT_EQ(state::free_space(install), 0u);
    EXPECT_TRUE(gone(install / "builder" / "toolchain"));
    EXPECT_TRUE(gone(install / "work" / "derira")) << "the link itself goes";
    EXPECT_EQ(read_file(dir / "elsewhere" / "derira" / "keep.o"), "mine");
    EXPECT_EQ(read_file(dir / "elsewhere" / "build" / "obj" / "keep.o"), "mine");
}

TEST(FreeSpace, NoInstallNamedFreesNothingWhereTheLauncherRuns) {
    TempDir dir;
    write_file(dir / "builder" / "toolchain" / "cc", "cc");
    const fs::path before = fs::current_path();
    // With an empty install name a relative path would resolve against the working directory;
    // moving into a folder that holds a toolchain shows that nothing is freed there.
    fs::current_path(dir.path());
    EXPECT_EQ(state::free_space(""), 0u);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / "builder" / "toolchain" / "cc"));
}

TEST(Originals, FilesMode) {
    TempDir dir;
    const fs::path install = dir / "install";
    write_file(dir / "dump" / "base.nsp", std::string(300, 'b'));
    write_file(install / "inside.nsp", "inside");
    // The empty update slot lists nothing; only the base file outside the install is offered, with
    // its 300-byte size.
    State state = dump_state(install, "files", {{"base", (dir / "dump" / "base.nsp").string()}, {"update", ""}});
    EXPECT_EQ(listed(state::originals(state)),
              Json::array({{{"path", (dir / "dump" / "base.nsp").string()}, {"size", 300}}}).dump());

    // A base file inside the install and a folder given for the update file slot are both left
    // out, so the list is empty.
    state.paths = {{"base", (install / "inside.nsp").string()}, {"update", (dir / "dump").string()}};
    EXPECT_EQ(listed(state::originals(state)), "[]") << "inside the install, and a folder for a file slot";
}

TEST(Originals, FoldersModeWithAddonsThenDeleted) {
    TempDir dir;
    const fs::path install = dir / "install";
    const fs::path exefs = dir / "dump" / "exefs";
    const fs::path romfs = dir / "dump" / "romfs";
    const fs::path dlc = dir / "dump" / "dlc";
    write_file(exefs / "main", std::string(10, 'm'));
    write_file(exefs / "sdk", std::string(20, 's'));
    write_file(exefs / "readme", "keep");
    write_file(romfs / "a" / "b.bin", std::string(40, 'r'));
    write_file(romfs / "c.bin", std::string(2, 'r'));
    DumpBatch batch;
    batch.add(dlc / "known.nsp", addon(3));
    // The upper-case name shows that the .nsp extension is matched without regard to case.
    batch.add(dlc / "KNOWN2.NSP", addon(4));
    batch.write();
    // Named .nsp but no add-on container, so it is neither offered nor deleted.
    write_file(dlc / "unknown.nsp", "not an add-on");
    State state =
        dump_state(install, "folders",
                   {{"exefs", exefs.string()}, {"romfs", romfs.string()}, {"dlc", dlc.string()}, {"base", ""}});

    // Five entries are expected: main and sdk singly (readme is not offered), the RomFS folder as
    // one entry of 40 + 2 = 42 bytes, and the two add-ons.
    auto files = state::originals(state);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(listed({files.begin(), files.begin() + 3}),
              Json::array({{{"path", (exefs / "main").string()}, {"size", 10}},
                           {{"path", (exefs / "sdk").string()}, {"size", 20}},
                           {{"path", romfs.string()}, {"size", 42}}})
                  .dump());
    // The add-ons are compared as a set, so their order within the list is not checked.
    std::set<std::string> addons{files[3].path, files[4].path};
    EXPECT_EQ(addons, (std::set<std::string>{(dlc / "known.nsp").string(), (dlc / "KNOWN2.NSP").string()}));
    std::uint64_t all = 0;
    for (const auto& file : files) all += file.size;

    // The answer is the sum of the listed sizes: 10 + 20 + 42 plus the two add-on files.
    EXPECT_EQ(state::delete_originals(state), all);
    EXPECT_TRUE(gone(exefs / "main") && gone(exefs / "sdk") && gone(romfs));
    EXPECT_TRUE(gone(dlc / "known.nsp") && gone(dlc / "KNOWN2.NSP"));
    EXPECT_EQ(read_file(exefs / "readme"), "keep") << "the ExeFS folder stays while it holds other files";
    EXPECT_TRUE(fs::exists(dlc / "unknown.nsp"));

    fs::remove(exefs / "readme");
    // Nothing listed is left, so this call frees 0 bytes yet still removes the ExeFS folder that
    // is now empty.
    EXPECT_EQ(state::delete_originals(state), 0u);
    EXPECT_TRUE(gone(exefs)) << "an empty ExeFS folder goes";
}

TEST(Originals, TheFirstFileThatCannotGoStopsTheDeletion) {
    TempDir dir;
    write_file(dir / "one" / "base.nsp", "base");
    write_file(dir / "two" / "update.nsp", "update");
    State state =
        dump_state(dir / "install", "files",
                   {{"base", (dir / "one" / "base.nsp").string()}, {"update", (dir / "two" / "update.nsp").string()}});
    // Declared outside the block so the answer survives the release of the held file at the
    // closing brace.
    std::expected<std::uint64_t, std::string> answer;
    {
        HeldFile held(dir / "two" / "update.nsp");
        if (!held.held()) GTEST_SKIP() << "no way to hold a file here";
        answer = state::delete_originals(state);
    }
    ASSERT_FALSE(answer.has_value()) << "a byte count instead of the error";
    const std::string prefix = "couldn't delete " + (dir / "two" / "update.nsp").string() + " (";
    // Either errno is accepted, as the refusal depends on how the file is held on this system.
    EXPECT_TRUE(answer.error() == prefix + "Operation not permitted (os error 1))" ||
                answer.error() == prefix + "Permission denied (os error 13))")
        << answer.error();
    // The base file came first and is already gone: deletion stops at the first failure without
    // restoring what went before.
    EXPECT_TRUE(gone(dir / "one" / "base.nsp"));
    EXPECT_TRUE(fs::exists(dir / "two" / "update.nsp"));
}

TEST(Originals, PlacesThatMustStayAreNeverOfferedOrDeleted) {
    Sandbox sandbox;
    const fs::path home = sandbox / "home";
    const fs::path install = home / "games" / "install";
    write_file(home / "notes.txt", "mine");
    write_file(install / "config.toml", "# Written by the QOR Zarore launcher");
    write_file(sandbox / "real" / "base.nsp", "the real dump");
    fs::create_symlink(sandbox / "real" / "base.nsp", sandbox / "link.nsp");
    struct Case {
        const char* name;
        State state;
        std::string listed;
    };
    // Each case gives a slot path that is dangerous or indirect; only the link is offered, and
    // then as the link itself with size 0.
    const Case cases[] = {
        {"a home folder as the RomFS", dump_state(install, "folders", {{"romfs", home.string()}}), "[]"},
        {"a folder holding the install", dump_state(install, "folders", {{"romfs", (home / "games").string()}}), "[]"},
        {"the file-system root", dump_state(install, "folders", {{"romfs", "/"}}), "[]"},
        {"a home written another way", dump_state(install, "folders", {{"romfs", (home / "games" / "..").string()}}),
         "[]"},
        {"a link to a dump file: the link only",
         dump_state(install, "files", {{"base", (sandbox / "link.nsp").string()}}),
         Json::array({{{"path", (sandbox / "link.nsp").string()}, {"size", 0}}}).dump()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed(state::originals(c.state)), c.listed);
        // Zero bytes in every case, including the link case, whose removed link was listed at size
        // 0.
        EXPECT_EQ(state::delete_originals(c.state), 0u);
        EXPECT_EQ(read_file(home / "notes.txt"), "mine");
        EXPECT_TRUE(fs::exists(install / "config.toml"));
    }
    // After the loop the link is gone while the file it pointed at is untouched.
    EXPECT_TRUE(gone(sandbox / "link.nsp"));
    EXPECT_EQ(read_file(sandbox / "real" / "base.nsp"), "the real dump");
}

TEST(MayRemove, KeptPlacesRootsAndLinks) {
    Sandbox sandbox;
    const fs::path install = sandbox / "games" / "install";
    fs::create_directories(install / "data");
    fs::create_directories(sandbox / "home" / "docs");
    fs::create_directory_symlink(sandbox / "home", sandbox / "to-home");
    const auto places = state::kept_places(install, {"install", "appdata"});
    struct Case {
        fs::path path;
        bool allowed;
    };
    // The root, the install, its parent, the home folder and install/data/../.., which names the
    // games folder, are refused; folders below them, the to-home link itself and a missing path
    // are allowed, but to-home with a trailing separator names the home through the link and is
    // refused.
    const Case cases[] = {
        {"/", false},
        {install, false},
        {sandbox / "games", false},
        {install / "data", true},
        {install / "data" / ".." / "..", false},
        {sandbox / "home", false},
        {sandbox / "home" / "docs", true},
        {sandbox / "to-home", true},
        {sandbox / "to-home" / "", false},
        {sandbox / "missing" / "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(state::may_remove(c.path, places), c.allowed);
    }
}
