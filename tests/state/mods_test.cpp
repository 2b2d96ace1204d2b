// Finding the mods in an install and the groups of mods that replace one
// same game file, from the game's "--mod-clashes" lines or locally.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "state/mods.h"
#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // name, root below mods/

// Roots are shown relative to mods/ in generic form, so a root that is mods/ itself reads as ".".
Found found_mods(const fs::path& install) {
    Found found;
    for (const auto& mod : state::mod_roots(install))
        found.emplace_back(mod.name, mod.root.lexically_relative(install / "mods").generic_string());
    return found;
}

// Groups become one JSON array text, so a whole answer, order included, is compared as one string.
std::string shown(const std::vector<state::ModOverlap>& groups) {
    Json list = Json::array();
    for (const auto& group : groups) list.push_back(state::to_json(group));
    return list.dump();
}

// The one game file on which an overhaul and a translation may both be listed under "ok".
const std::string kItemTexts = "data/common/text/ja/item_text.cfg.bin";

}  // namespace

TEST(ModRoots, FolderShapes) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below mods/
        Found mods;
    };
    // A romfs or ROMFS folder, or a loose data tree, directly in mods/ gives a single mod named
    // "romfs". In Pack, A and C are found but D is not, because D sits one folder deeper than C. A
    // data folder directly inside contents/ is no mod, and a hidden folder at any level is
    // skipped. For X, only a/X/romfs is kept, the first in byte order. Results are sorted by
    // bytes, so "B" comes before "_", and "_" before "a".
    const Case cases[] = {
        {"loose files in mods/romfs", {"romfs/data/x.bin"}, {{"romfs", "romfs"}}},
        {"mods/ROMFS in capitals, once", {"ROMFS/data/x.bin"}, {{"romfs", "ROMFS"}}},
        {"a loose data tree", {"data/x.bin"}, {{"romfs", "."}}},
        {"a romfs mod", {"MyMod/romfs/data/x.bin"}, {{"MyMod", "MyMod/romfs"}}},
        {"a data mod", {"MyMod/data/x.bin"}, {{"MyMod", "MyMod"}}},
        {"a mod's Romfs in another case", {"MyMod/Romfs/data/x.bin"}, {{"MyMod", "MyMod/Romfs"}}},
        {"a pack of mods, two levels down",
         {"Pack/A/romfs/x", "Pack/B/data/y", "Pack/Sub/C/romfs/z", "Pack/Sub/Deeper/D/romfs/w"},
         {{"A", "Pack/A/romfs"}, {"B", "Pack/B"}, {"C", "Pack/Sub/C/romfs"}}},
        {"mods inside contents",
         {"contents/X/romfs/f", "contents/data/y", "CONTENTS/Y/data/g"},
         {{"X", "contents/X/romfs"}, {"Y", "CONTENTS/Y"}}},
        {"hidden folders", {".hidden/romfs/x", "Pack/.inner/romfs/y", "contents/.z/romfs/q"}, {}},
        {"the same name twice", {"b/X/romfs/g", "a/X/romfs/f"}, {{"X", "a/X/romfs"}}},
        {"a folder that is no mod", {"Notes/readme.txt", "Shots/a/b/c.png"}, {}},
        {"names in byte order",
         {"b/data/x", "B/data/x", "a/data/x", "_/data/x"},
         {{"B", "B"}, {"_", "_"}, {"a", "a"}, {"b", "b"}}},
        {"no mods folder", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        // write_file makes the parent folders, so each case needs only its file paths.
        for (const auto& file : c.files) write_file(install / "mods" / file, "x");
        EXPECT_EQ(found_mods(install.path()), c.mods);
    }
}

TEST(ParseModClashes, GameOutputs) {
    struct Case {
        const char* name;
        std::string output;
        std::string groups;
    };
    // Each line reads "clash", a file and two mods, and each file yields one group. Groups with
    // the same members are kept once, so the first case gives one group for two files. Only the
    // item texts let an overhaul and a translation stand in "ok". A second overhaul, or another
    // file, leaves "ok" empty, while a third mod still joins the group. A line with five fields,
    // or with "Clash" in capitals, is dropped. A lone CR stays part of the last name, while CR LF
    // is stripped. Groups come out sorted, with a prefix first: [A,B] before [A,B,C] before [A,C].
    const Case cases[] = {
        {"CR LF and LF, one group for two files", "clash\tdata/a.bin\tB\tA\r\nclash\tdata/b.bin\tA\tB\nloading mods\n",
         R"([{"mods":["A","B"],"ok":[]}])"},
        {"the item texts of an overhaul and a translation", "clash\t" + kItemTexts + "\tEN Translation\tBig Overhaul\n",
         R"([{"mods":["Big Overhaul","EN Translation"],"ok":["Big Overhaul","EN Translation"]}])"},
        {"a third mod on the item texts",
         "clash\t" + kItemTexts + "\tEN Translation\tBig Overhaul\nclash\t" + kItemTexts + "\tBig Overhaul\tOther\n",
         R"([{"mods":["Big Overhaul","EN Translation","Other"],"ok":["Big Overhaul","EN Translation"]}])"},
        {"two overhauls",
         "clash\t" + kItemTexts + "\tBig OVERHAUL\tsmall overhaul\nclash\t" + kItemTexts +
             "\tBig OVERHAUL\tJP translation",
         R"([{"mods":["Big OVERHAUL","JP translation","small overhaul"],"ok":[]}])"},
        {"overhaul and translation on another file", "clash\tdata/x.bin\tEN Translation\tBig Overhaul\n",
         R"([{"mods":["Big Overhaul","EN Translation"],"ok":[]}])"},
        {"five fields", "clash\tdata/a.bin\tA\tB\textra\n", "[]"},
        {"Clash in capitals", "Clash\tdata/a.bin\tA\tB\n", "[]"},
        {"a last line without a line feed", "clash\tdata/a.bin\tA\tB", R"([{"mods":["A","B"],"ok":[]}])"},
        {"a carriage return with no line feed after it stays", "clash\tdata/a.bin\tA\tB\r",
         R"([{"mods":["A","B\r"],"ok":[]}])"},
        {"one mod named twice", "clash\tdata/a.bin\tA\tA\n", R"([{"mods":["A"],"ok":[]}])"},
        {"groups in order, a prefix first", "clash\tx\tA\tB\nclash\ty\tC\tA\nclash\tz\tA\tB\nclash\tz\tC\tB\n",
         R"([{"mods":["A","B"],"ok":[]},{"mods":["A","B","C"],"ok":[]},{"mods":["A","C"],"ok":[]}])"},
        {"garbage", std::string("\xff\xfe\0\n\t\t\t\nclash\n\n", 12), "[]"},
        {"nothing", "", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(state::parse_mod_clashes(c.output)), c.groups);
    }
}

TEST(ModOverlaps, LocalGroupsFromTheModsFiles) {
    TempDir install;
    const fs::path mods = install / "mods";
    // Big Overhaul and EN Translation meet on the item texts, and EN Translation is a data mod
    // with no romfs folder.
    write_file(mods / "Big Overhaul" / "romfs" / kItemTexts, "o");
    write_file(mods / "Big Overhaul" / "romfs" / "data" / "x.bin", "o");
    write_file(mods / "EN Translation" / "data" / "common" / "text" / "ja" / "item_text.cfg.bin", "t");
    write_file(mods / "Other" / "romfs" / "data" / "x.bin", "x");
    // Other and Alone share cpk_list.cfg.bin and .cache.bin, yet they form no group below, so
    // neither of these files counts as a clash.
    write_file(mods / "Other" / "romfs" / "data" / "cpk_list.cfg.bin", "c");
    write_file(mods / "Other" / "romfs" / "data" / ".cache.bin", "h");
    write_file(mods / "Alone" / "romfs" / "data" / "cpk_list.cfg.bin", "c");
    write_file(mods / "Alone" / "romfs" / "data" / ".cache.bin", "h");
    write_file(mods / "Alone" / "romfs" / "data" / "only.bin", "a");

    auto roots = state::mod_roots(install.path());
    // With false, only the files on disk decide. Big Overhaul and Other clash on data/x.bin, and
    // that pair has no "ok".
    EXPECT_EQ(shown(state::mod_overlaps(install.path(), false, roots)),
              R"([{"mods":["Big Overhaul","EN Translation"],"ok":["Big Overhaul","EN Translation"]},)"
              R"({"mods":["Big Overhaul","Other"],"ok":[]}])");
}

TEST(ListModFiles, DotNamesDepthAndSeparators) {
    TempDir root;
    write_file(root / "data" / "a.bin", "a");
    // The .git folder and .DS_Store must not show up, because no listed path may have a part
    // starting with a dot.
    write_file(root / ".git" / "config", "g");
    write_file(root / "data" / ".DS_Store", "d");
    fs::path deep = root.path();
    // The chain is 40 folders deep; the file f<level> has level + 1 path parts, so f31 has 32.
    for (int level = 1; level <= 40; ++level) {
        deep /= "d";
        write_file(deep / ("f" + std::to_string(level)), "x");
    }
    auto files = state::list_mod_files(root.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    EXPECT_NE(std::find(files.begin(), files.end(), "data/a.bin"), files.end());
    std::size_t deepest = 0;
    for (const auto& file : files) {
        EXPECT_EQ(file.find("/."), std::string::npos) << file;
        EXPECT_FALSE(file.starts_with('.')) << file;
        // The number of parts is the number of slashes plus one.
        deepest = std::max<std::size_t>(deepest, std::count(file.begin(), file.end(), '/') + 1);
    }
    // Listing stops at 32 parts, so f32 to f40 are left out.
    EXPECT_EQ(deepest, 32u);
    EXPECT_EQ(files.size(), 1u + 31u);  // data/a.bin and f1 .. f31
}

TEST(ListModFiles, LinkLoopsEndWithinTheBounds) {
    TempDir install;
    const fs::path mod = install / "mods" / "Loop" / "romfs";
    write_file(mod / "data" / "x.bin", "x");
    // Both links lead back to the mod's own root, each making a loop.
    fs::create_directory_symlink(mod, mod / "data" / "again");
    fs::create_directory_symlink(mod, mod / "data" / "and-again");
    write_file(install / "mods" / "Other" / "romfs" / "data" / "x.bin", "x");

    auto files = state::list_mod_files(mod);
    // However the loops are walked, the listing stays within 100,000 entries.
    EXPECT_LE(files.size(), 100'000u);
    // The first of the two links in listing order leads round once; the
    // other leads to the folder already listed.
    auto listed = [&files](std::string_view file) { return std::count(files.begin(), files.end(), file); };
    EXPECT_EQ(listed("data/again/data/x.bin") + listed("data/and-again/data/x.bin"), 1);
    auto roots = state::mod_roots(install.path());
    // The loops add no false groups: Loop and Other still clash only on data/x.bin.
    EXPECT_EQ(shown(state::mod_overlaps(install.path(), false, roots)), R"([{"mods":["Loop","Other"],"ok":[]}])");
}

TEST(ListModFiles, LinksThatFanOutListTheirFolderOnce) {
    // Each level links twice to the next: followed every time, the walk
    // would list 2^24 copies of the deepest level.
    TempDir root;
    constexpr int kLevels = 25;
    for (int level = 0; level < kLevels; ++level) {
        const fs::path folder = root / ("level" + std::to_string(level));
        write_file(folder / ("f" + std::to_string(level)), "x");
        // The last level has no links to a next level.
        if (level + 1 == kLevels) break;
        for (const char* link : {"a", "b"})
            fs::create_directory_symlink(root / ("level" + std::to_string(level + 1)), folder / link);
    }
    // Which of the two links is followed depends on the listing order.
    std::vector<std::string> expected, found;
    for (int level = 0; level < kLevels; ++level)
        expected.push_back(std::to_string(level) + " f" + std::to_string(level));
    // Each file becomes "depth name", where depth counts slashes. Level 3's file through a/a/a/f3
    // or b/a/b/f3 is "3 f3" either way, so the comparison holds whichever links were taken. It
    // also shows each level was listed exactly once.
    for (const std::string& file : state::list_mod_files(root / "level0"))
        found.push_back(std::to_string(std::count(file.begin(), file.end(), '/')) + " " +
                        file.substr(file.rfind('/') + 1));
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST(ModOverlaps, AModOfMoreThanAHundredThousandEntriesStillCounts) {
    // The clashing file lies one folder down, so a walk that lists the top
    // level first meets it only after every filler file.
    Sandbox sandbox;
    TempDir install;
    const fs::path big = install / "mods" / "Big" / "romfs";
    write_file(big / "data" / "x.bin", "b");
    // 100,001 empty filler files sit beside data, at the mod's top level.
    for (int i = 0; i < 100'001; ++i) {
        const int made = ::open((big / ("filler-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    write_file(install / "mods" / "Small" / "romfs" / "data" / "x.bin", "s");
    // The question goes through the install_info command, and its modOverlaps field must still
    // hold Big and Small.
    const auto answer = invoke("install_info", compact_json(Json{{"install", install.path().string()}}));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(Json::parse(*answer)["modOverlaps"].dump(), R"([{"mods":["Big","Small"],"ok":[]}])");
}
