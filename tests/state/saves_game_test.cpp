// Moving the saves between the install and the per-user folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state_test_support.h"

namespace qor::testing {
namespace {

struct SavesMove {
    Sandbox box;
    fs::path install = box / "install";
    fs::path ini = install / "work" / "build" / "game.ini";

    std::string move(const std::string& to) {
        return answer_text(invoke("move_saves", R"({"install":")" + install.string() + R"(","to":")" + to + R"("})"));
    }
    fs::path place(const std::string& where) const { return where == "install" ? install : box.data_dir(); }
};

TEST(MoveSaves, BothWaysWithAndWithoutSources) {
    struct Case {
        std::string name;
        std::string to;
        bool with_sources;
    };
    for (const auto& c : std::vector<Case>{{"to appdata", "appdata", true},
                                           {"to install", "install", true},
                                           {"to appdata, nothing to move", "appdata", false},
                                           {"to install, nothing to move", "install", false}}) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        const fs::path from = m.place(c.to == "install" ? "appdata" : "install");
        const fs::path to = m.place(c.to);
        if (c.with_sources) {
            write_file(from / "save" / "slot1.sav", "slot one");
            write_file(from / "save" / "backup" / "slot1.bak", "backup");
            write_file(from / "settings.ini", "QOR_THEME=derira\n");
        }
        write_file(m.ini, "# game\r\nQOR_EXEFS=../exefs\r\nQOR_SAVE=old\r\nQOR_SETTINGS_FILE=old.ini\r\nQOR_MOUSE=1");

        EXPECT_EQ(m.move(c.to), "null");
        EXPECT_TRUE(fs::is_directory(to / "save"));
        EXPECT_FALSE(fs::exists(from / "save"));
        EXPECT_FALSE(fs::exists(from / "settings.ini"));
        if (c.with_sources) {
            EXPECT_EQ(read_file(to / "save" / "slot1.sav"), "slot one");
            EXPECT_EQ(read_file(to / "save" / "backup" / "slot1.bak"), "backup");
            EXPECT_EQ(read_file(to / "settings.ini"), "QOR_THEME=derira\n");
        } else {
            EXPECT_TRUE(fs::is_empty(to / "save"));
            EXPECT_FALSE(fs::exists(to / "settings.ini"));
        }
        const std::string save = c.to == "install" ? "../../save" : (to / "save").string();
        const std::string settings = c.to == "install" ? "../../settings.ini" : (to / "settings.ini").string();
        EXPECT_EQ(read_file(m.ini), "# game\nQOR_EXEFS=../exefs\nQOR_SAVE=" + save + "\nQOR_SETTINGS_FILE=" + settings +
                                        "\nQOR_MOUSE=1\n");
    }
}

TEST(MoveSaves, WhatWasNotMovedStays) {
    struct Case {
        std::string name;
        std::string stray;  // below the install: a file or a folder's file of the other kind
    };
    for (const auto& c : std::vector<Case>{{"a file named save", "save"},
                                           {"a folder named settings.ini", "settings.ini/notes.txt"}}) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.install / c.stray, "the player's");
        EXPECT_EQ(m.move("appdata"), "null");
        EXPECT_EQ(read_file(m.install / c.stray), "the player's");
    }
}

TEST(MoveSaves, GameIniLinesAndItsAbsence) {
    struct Case {
        std::string name;
        std::optional<std::string> ini;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"no QOR_SAVE line gets none", "QOR_SETTINGS_FILE=x\nQOR_SAVEX=y\n",
         "QOR_SETTINGS_FILE=../../settings.ini\nQOR_SAVEX=y\n"},
        {"missing game.ini is passed over", std::nullopt, std::nullopt},
        {"invalid UTF-8 is left alone", "QOR_SAVE=\xFF\n", "QOR_SAVE=\xFF\n"},
        {"empty file stays empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.box.data_dir() / "save" / "a.sav", "a");
        if (c.ini) write_file(m.ini, *c.ini);
        EXPECT_EQ(m.move("install"), "null");
        EXPECT_EQ(read_file(m.install / "save" / "a.sav"), "a");
        EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
        if (c.expected) {
            EXPECT_EQ(read_file(m.ini), *c.expected);
        } else {
            EXPECT_FALSE(fs::exists(m.ini));
        }
    }
}

TEST(MoveSaves, RefusalsChangeNothing) {
    struct Case {
        std::string name;
        std::string to;
        std::vector<std::string> target_files;  // relative to the per-user folder
        std::string expected;
    };
    const std::vector<Case> cases{
        {"place in another case", "AppData", {}, "err unknown place"},
        {"unknown place", "cloud", {}, "err unknown place"},
        {"saves at the target", "appdata", {"save/other.sav"}, "<already>"},
        {"settings at the target", "appdata", {"settings.ini"}, "<already>"},
        {"an empty folder inside the target's saves", "appdata", {"save/empty/"}, "<already>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.install / "save" / "mine.sav", "mine");
        write_file(m.ini, "QOR_SAVE=../../save\n");
        for (const auto& f : c.target_files) {
            if (f.ends_with('/')) fs::create_directories(m.box.data_dir() / f);
            else write_file(m.box.data_dir() / f, "theirs");
        }
        const std::string expected = c.expected == "<already>"
                                         ? "err There are already saves in " + m.box.data_dir().string() +
                                               ". Move or delete them first."
                                         : c.expected;
        EXPECT_EQ(m.move(c.to), expected);
        EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    }
}

TEST(MoveSaves, EmptyTargetFolderReceivesTheCopy) {
    SavesMove m;
    write_file(m.install / "save" / "mine.sav", "mine");
    fs::create_directories(m.box.data_dir() / "save");
    EXPECT_EQ(m.move("appdata"), "null");
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "mine.sav"), "mine");
}

TEST(MoveSaves, FailedCopyLeavesTheSource) {
    struct Case {
        std::string name;
        std::function<void(const SavesMove&)> block;  // makes the copy fail
        std::string expected;
    };
    const std::vector<Case> cases{
        {"per-user folder is a file",
         [](const SavesMove& m) { write_file(m.box.data_dir(), "in the way"); },
         "err copying the saves: Not a directory (os error 20)"},
        {"settings.ini target is a folder",
         [](const SavesMove& m) { fs::create_directories(m.box.data_dir() / "settings.ini" / "x"); },
         "err copying settings.ini: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.install / "save" / "mine.sav", "mine");
        write_file(m.install / "settings.ini", "mine");
        write_file(m.ini, "QOR_SAVE=../../save\n");
        c.block(m);
        EXPECT_EQ(m.move("appdata"), c.expected);
        EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
        EXPECT_EQ(read_file(m.install / "settings.ini"), "mine");
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    }
}

TEST(MoveSaves, RegularFilesOnlyAndNeverThroughALinkAtTheTarget) {
    SavesMove m;
    const fs::path save = m.install / "save";
    write_file(save / "slot1.sav", "slot one");
    write_file(m.box / "elsewhere" / "slot2.sav", "slot two");
    fs::create_symlink(m.box / "elsewhere" / "slot2.sav", save / "slot2.sav");
    ASSERT_EQ(::mkfifo((save / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", save / "zeros");
    write_file(m.install / "settings.ini", "QOR_THEME=derira\n");
    // A dangling link where the settings go names a place outside the folder.
    fs::create_directories(m.box.data_dir());
    fs::create_symlink(m.box / "outside.ini", m.box.data_dir() / "settings.ini");

    const auto moved = run_unblocking(save / "pipe", [&] { return m.move("appdata"); });
    EXPECT_FALSE(moved.blocked) << "the move waited on the pipe";
    EXPECT_EQ(moved.result, "null");
    const fs::path to = m.box.data_dir();
    EXPECT_EQ(read_file(to / "save" / "slot1.sav"), "slot one");
    EXPECT_FALSE(fs::is_symlink(to / "save" / "slot2.sav"));
    EXPECT_EQ(read_file(to / "save" / "slot2.sav"), "slot two");
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "save" / "pipe")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "save" / "zeros")));
    EXPECT_FALSE(fs::is_symlink(to / "settings.ini"));
    EXPECT_EQ(read_file(to / "settings.ini"), "QOR_THEME=derira\n");
    EXPECT_FALSE(fs::exists(m.box / "outside.ini"));
    EXPECT_EQ(read_file(m.box / "elsewhere" / "slot2.sav"), "slot two");
}

TEST(MoveSaves, ACopyThatFailsPartWayTakesItsCopiesBackAndNamesTheFile) {
    SavesMove m;
    for (int i = 1; i <= 20; ++i) write_file(m.install / "save" / ("slot" + std::to_string(i) + ".sav"), "small");
    write_file(m.install / "save" / "slot13.sav", std::string(200000, 's'));
    write_file(m.install / "settings.ini", "QOR_THEME=derira\n");
    write_file(m.ini, "QOR_SAVE=../../save\n");
    std::string answer;
    {
        FileSizeLimit full_disk(65536);
        answer = m.move("appdata");
    }
    EXPECT_EQ(answer, "err copying the saves: slot13.sav: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "settings.ini"));
    EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    EXPECT_EQ(read_file(m.install / "save" / "slot13.sav").size(), 200000u);

    // Nothing left behind refuses the next try.
    EXPECT_EQ(m.move("appdata"), "null");
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "slot13.sav").size(), 200000u);
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "slot20.sav"), "small");
    EXPECT_FALSE(fs::exists(m.install / "save"));
}

TEST(MoveSaves, RefusedWhileTheGameRuns) {
    SavesMove m;
    write_file(m.install / "save" / "mine.sav", "mine");
    const fs::path exe = place_game(m.install, "work/build", "seconds=forever\n");
    RunningGame game(exe);
    ASSERT_TRUE(game.started()) << game.error();
    ASSERT_TRUE(wait_until([] { return platform::game_running(); }, kPatience));
    const std::string answer = m.move("appdata");
    game.stop();
    EXPECT_EQ(answer, "err Close the game first.");
    EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
}

}  // namespace
}  // namespace qor::testing
