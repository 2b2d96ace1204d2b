// The install folder's layout queries on real folders.
#include <gtest/gtest.h>

#include "state/install_folder.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

using state::game_exe;
using state::game_ini_path;
using state::install_root_of;

TEST(GameExe, FirstFileOfTheThreePlaces) {
    struct Case {
        std::string name;
        std::vector<std::string> files;  // made as files
        std::vector<std::string> folders;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"build and root", {"work/build/qor.exe", "qor.exe"}, {}, "work/build/qor.exe"},
        {"game and root", {"game/qor.exe", "qor.exe"}, {}, "game/qor.exe"},
        {"root only", {"qor.exe"}, {}, "qor.exe"},
        {"none", {}, {}, "work/build/qor.exe"},
        {"a folder named qor.exe", {"qor.exe"}, {"work/build/qor.exe"}, "qor.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        // The "x" content does not matter; only that a file exists at the path.
        for (const auto& f : c.files) write_file(install / f, "x");
        for (const auto& d : c.folders) fs::create_directories(install / d);
        // The expected value is the install joined with the relative place, so the answer must be
        // built on the path passed in.
        EXPECT_EQ(game_exe(install.path()), install / c.expected);
    }
}

// The cases pin down the game.ini search and the line format. work/build is searched before the
// root, and a work/build file that is not valid UTF-8 is passed over for game/. Only the first
// line that starts with exactly the key, in the same case and followed at once by '=', is used.
// The value is trimmed. A relative value is joined to work/build even when it was read from
// game/game.ini. So "../save" read there gives work/build/../save, and an empty value gives
// work/build/ with its separator.
TEST(GameIni, KeyLinesAndWhereValuesPoint) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;  // relative path, content
        std::string key;
        std::optional<std::string> expected;  // relative to the install unless absolute
    };
    const std::vector<Case> cases{
        {"relative value read from game/", {{"game/game.ini", "QOR_SAVE=../save\n"}}, "QOR_SAVE", "work/build/../save"},
        {"work/build wins over root",
         {{"work/build/game.ini", "QOR_SAVE=a\n"}, {"game.ini", "QOR_SAVE=b\n"}},
         "QOR_SAVE",
         "work/build/a"},
        {"first matching line wins",
         {{"game.ini", "# c\nQOR_SAVE=first\nQOR_SAVE=second\n"}},
         "QOR_SAVE",
         "work/build/first"},
        {"blank before '=' is another key", {{"game.ini", "QOR_SAVE =x\n"}}, "QOR_SAVE", std::nullopt},
        {"lower-case key", {{"game.ini", "qor_save=x\n"}}, "QOR_SAVE", std::nullopt},
        {"longer key", {{"game.ini", "QOR_SAVE_DIR=x\n"}}, "QOR_SAVE", std::nullopt},
        {"indented line", {{"game.ini", "  QOR_SAVE=x\n"}}, "QOR_SAVE", std::nullopt},
        {"absolute value trimmed", {{"game.ini", "QOR_SAVE=  /saves/here \t\r\n"}}, "QOR_SAVE", "/saves/here"},
        {"CRLF reads as LF", {{"game.ini", "A=1\r\nQOR_LOG_DIR=logs\r\n"}}, "QOR_LOG_DIR", "work/build/logs"},
        {"empty value is work/build itself", {{"game.ini", "QOR_SAVE=\n"}}, "QOR_SAVE", "work/build/"},
        {"unreadable first file is passed over",
         {{"work/build/game.ini", "QOR_SAVE=\xFF\n"}, {"game/game.ini", "QOR_SAVE=g\n"}},
         "QOR_SAVE",
         "work/build/g"},
        {"no game.ini", {}, "QOR_SAVE", std::nullopt},
        {"odd lines only", {{"game.ini", "=\n==\nQOR\n\n#QOR_SAVE=x\n\x01\x02"}}, "QOR_SAVE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        for (const auto& [path, text] : c.files) write_file(install / path, text);
        auto got = game_ini_path(install.path(), c.key);
        if (!c.expected) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        // Comparing native() strings checks the exact spelling. fs::path comparison would treat
        // repeated separators as one, and the expected values keep their ".." and trailing
        // separator.
        const fs::path expected = c.expected->starts_with('/') ? fs::path(*c.expected) : install / *c.expected;
        EXPECT_EQ(got->native(), expected.native());
    }
}

// Only the exact lower-case "appdata" moves both files to box.data_dir(). Any other spelling,
// including other case and the empty string, keeps them in the install. Either way the save folder
// and settings.ini sit directly in that base.
TEST(SavePaths, OnlyExactAppdataMeansThePerUserFolder) {
    Sandbox box;
    const fs::path install = box / "install";
    for (const std::string saves : {"appdata", "AppData", "APPDATA", "install", ""}) {
        SCOPED_TRACE(saves);
        const fs::path base = saves == "appdata" ? box.data_dir() : install;
        auto paths = state::save_paths(install, saves);
        EXPECT_EQ(paths.save_dir, base / "save");
        EXPECT_EQ(paths.settings_file, base / "settings.ini");
    }
}

// The mark is 36 bytes, and the check is on a prefix: the mark alone passes, while 35 of its bytes
// do not. The whole file must still be valid UTF-8, so a bad byte on a later line fails the check.
// A missing config.toml answers false.
TEST(MadeByLauncher, TheHeaderMarkInValidText) {
    const std::string mark = "# Written by the QOR Zarore launcher";
    struct Case {
        std::string name;
        std::optional<std::string> config;
        bool expected;
    };
    const std::vector<Case> cases{
        {"full header", mark + " for this install folder (decision 0050).\n[input]\n", true},
        {"the 36 bytes alone", mark, true},
        {"35 bytes", mark.substr(0, 35), false},
        {"invalid UTF-8 later", mark + "\n[input]\nx = \"\xFF\"\n", false},
        {"other header", "# my own config\n", false},
        {"no config.toml", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        if (c.config) write_file(folder / "config.toml", *c.config);
        EXPECT_EQ(state::made_by_launcher(folder.path()), c.expected);
    }
}

// Any of these chosen places maps back to the install: the exe, its folder with or without a
// trailing slash, work, game, data, a file in data, or the install itself. data/exefs/main, three
// levels down, is too deep and is refused. With no qor.exe in any of the three places, nothing is
// found.
TEST(InstallRoot, ChosenPathsInsideAnInstall) {
    struct Case {
        std::string name;
        std::string game;  // where qor.exe is, relative to the install
        std::string chosen;  // relative to the install ("" = the install)
        bool found;
    };
    const std::vector<Case> cases{
        {"the exe in work/build", "work/build/qor.exe", "work/build/qor.exe", true},
        {"work/build", "work/build/qor.exe", "work/build", true},
        {"work/build with a trailing slash", "work/build/qor.exe", "work/build/", true},
        {"game folder", "work/build/qor.exe", "game", true},
        {"data folder", "work/build/qor.exe", "data", true},
        {"the install", "work/build/qor.exe", "", true},
        {"a file in data", "work/build/qor.exe", "data/notes.txt", true},
        {"work", "work/build/qor.exe", "work", true},
        {"exe in game/", "game/qor.exe", "game/qor.exe", true},
        {"exe at the root", "qor.exe", "qor.exe", true},
        {"case of the names", "work/build/qor.exe", "WORK/BUILD/QOR.EXE", true},
        {"no game anywhere", "", "", false},
        {"too deep", "work/build/qor.exe", "data/exefs/main", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        // A blank in the folder name makes every path in the test hold a space.
        const fs::path install = box / "My Install";
        // Every case gets the same tree, so only the exe's place and the chosen path differ from
        // case to case.
        fs::create_directories(install / "data" / "exefs" / "main");
        fs::create_directories(install / "game");
        write_file(install / "data" / "notes.txt", "n");
        if (!c.game.empty()) write_file(install / c.game, "x");
        // The renames go from the innermost entry outward. If a parent were renamed first, the
        // child paths built from the old lower-case names would no longer exist.
        if (c.chosen == "WORK/BUILD/QOR.EXE") {
            fs::rename(install / "work" / "build" / "qor.exe", install / "work" / "build" / "QOR.EXE");
            fs::rename(install / "work" / "build", install / "work" / "BUILD");
            fs::rename(install / "work", install / "WORK");
        }
        auto root = install_root_of(c.chosen.empty() ? install : install / c.chosen);
        if (!c.found) {
            EXPECT_FALSE(root);
            continue;
        }
        ASSERT_TRUE(root);
        // Whichever inner path was chosen, the answer must be the install folder itself.
        EXPECT_EQ(*root, install);
    }
}

}  // namespace
}  // namespace qor::testing
