// The cheats and the full-screen line of the game's settings.ini through the
// real dispatcher, on real files, with and without the game running.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "play_support.h"

namespace qor::testing {
namespace {

// Builds the JSON each command receives: "install" and "saves" as strings, then `more` spliced in
// as is before the closing brace, so `more` must begin with a comma; for example an install of
// /r/install, saves "install" and more R"(,"full":true)" give
// {"install":"/r/install","saves":"install","full":true}.
std::string payload(const fs::path& install, std::string_view saves, std::string_view more = "") {
    return R"({"install":")" + install.string() + R"(","saves":")" + std::string(saves) + "\"" + std::string(more) +
           "}";
}

// Each case starts from its own empty folder, runs one setter, then checks the answer text, the
// whole file afterwards (or that none exists) and that nothing else was left beside it.
TEST(GameSettings, SettersRewriteOnlyTheirLine) {
    struct Case {
        std::string name;
        std::optional<std::string> before;  // none: no file
        std::string command;
        std::string args;
        std::string answer;
        std::optional<std::string> after;  // none: no file; same as before when unchanged
    };
    // The second case shows how the old key is matched: only lines beginning exactly with
    // "QOR_CHEAT_CRANK=" are dropped, so the indented line and QOR_CHEAT_CRANKY survive, five
    // lines become three, and the new line is appended last.
    const std::vector<Case> cases{
        {"no file: a cheat on makes it", std::nullopt, "set_game_cheat", R"(,"key":"QOR_CHEAT_CRANK","on":true)",
         "null", "QOR_CHEAT_CRANK=1\n"},
        {"every unindented line of the key goes, the new one is last",
         "QOR_CHEAT_CRANK=1\nA=1\nQOR_CHEAT_CRANK=1\n  QOR_CHEAT_CRANK=0\nQOR_CHEAT_CRANKY=1\n", "set_game_cheat",
         R"(,"key":"QOR_CHEAT_CRANK","on":true)", "null",
         "A=1\n  QOR_CHEAT_CRANK=0\nQOR_CHEAT_CRANKY=1\nQOR_CHEAT_CRANK=1\n"},
        {"off, CR LF rewritten as LF, no final line feed before", "QOR_CHEAT_COINS=1\r\nB=2", "set_game_cheat",
         R"(,"key":"QOR_CHEAT_COINS","on":false)", "null", "B=2\nQOR_CHEAT_COINS=0\n"},
        {"a key in other letter case is no cheat", "A=1\n", "set_game_cheat", R"(,"key":"qor_cheat_crank","on":true)",
         "err qor_cheat_crank is not a cheat", "A=1\n"},
        {"QOR_CHEATS is no cheat", "A=1\n", "set_game_cheat", R"(,"key":"QOR_CHEATS","on":true)",
         "err QOR_CHEATS is not a cheat", "A=1\n"},
        {"windowed appended, the other lines kept", "A=1\n# note\n\nB=2\n", "set_game_full_screen", R"(,"full":false)",
         "null", "A=1\n# note\n\nB=2\nQOR_WINDOW=windowed\n"},
        {"full screen replaces the old line", "QOR_WINDOW=windowed\nA=1\n", "set_game_full_screen", R"(,"full":true)",
         "null", "A=1\nQOR_WINDOW=fullscreen\n"},
        {"a file that is not UTF-8 is refused and kept", "A=\xFF\nQOR_WINDOW=windowed\n", "set_game_full_screen",
         R"(,"full":true)", "err <file>: Invalid or incomplete multibyte or wide character (os error 84)",
         "A=\xFF\nQOR_WINDOW=windowed\n"},
    };
    for (const auto& c : cases) {
        // Names the failing case in gtest's output, since every case shares the same assertions.
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each case gets a new Sandbox and TempDir and no file carries
        // over from one case to the next.
        Sandbox box;
        TempDir root;
        const fs::path install = root / "install";
        const fs::path file = install / "settings.ini";
        // With no `before` nothing is written, which is how the cases that start with no file are
        // set up.
        if (c.before) write_file(file, *c.before);
        std::string answer = c.answer;
        if (auto at = answer.find("<file>"); at != std::string::npos) answer.replace(at, 6, file.string());
        // The saves word "install" makes the setter work on settings.ini inside the install folder
        // given in the payload.
        EXPECT_EQ(answer_text(invoke(c.command, payload(install, "install", c.args))), answer);
        if (c.after) EXPECT_EQ(read_file(file), *c.after);
        else EXPECT_FALSE(fs::exists(file));
        int entries = 0;
        // Counts every entry in the install folder; exactly one means settings.ini stands alone
        // there.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(install)) ++entries;
        EXPECT_EQ(entries, 1) << "no temporary file is left beside it";
    }
}

// Both readers run on each text: game_cheats lists the cheats that are on in a fixed order, CRANK
// before COINS whatever the file's order, and game_full_screen answers true or false.
TEST(GameSettings, ReadersFollowExactTrimmedLines) {
    struct Case {
        std::string name;
        std::optional<std::string> text;
        std::string cheats;
        std::string full_screen;
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, R"({"running":false,"on":[]})", "false"},
        {"both on, in the fixed order", "QOR_CHEAT_COINS=1\nQOR_CHEAT_CRANK=1\n",
         R"({"running":false,"on":["QOR_CHEAT_CRANK","QOR_CHEAT_COINS"]})", "false"},
        {"trimmed lines count, other values do not",
         "  QOR_CHEAT_CRANK=1 \r\nQOR_CHEAT_COINS= 1\n QOR_WINDOW=fullscreen\t\n",
         R"({"running":false,"on":["QOR_CHEAT_CRANK"]})", "true"},
        {"values are compared exactly", "QOR_CHEAT_CRANK=0\nQOR_CHEAT_COINS=true\nQOR_WINDOW=Fullscreen\n",
         R"({"running":false,"on":[]})", "false"},
        {"a later line may turn it on",
         "QOR_CHEAT_CRANK=0\nQOR_CHEAT_CRANK=1\nQOR_WINDOW=windowed\nQOR_WINDOW=fullscreen",
         R"({"running":false,"on":["QOR_CHEAT_CRANK"]})", "true"},
        {"not UTF-8 reads as empty", "QOR_CHEAT_CRANK=1\nQOR_WINDOW=fullscreen\n\xC3", R"({"running":false,"on":[]})",
         "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        TempDir root;
        // The file goes straight into root, which is also passed as the install folder.
        if (c.text) write_file(root / "settings.ini", *c.text);
        EXPECT_EQ(answer_text(invoke("game_cheats", payload(root.path(), "install"))), c.cheats);
        EXPECT_EQ(answer_text(invoke("game_full_screen", payload(root.path(), "install"))), c.full_screen);
    }
}

// The readers must not count the mark as part of the first key, and a setter must keep the mark at
// the very start, even when it drops the first line.
TEST(GameSettings, AByteOrderMarkIsNoPartOfTheFirstKeyAndStays) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string name;
        std::string before;
        std::string full_screen;
        std::string cheats;
        std::string command;
        std::string args;
        std::string after;
    };
    // In "the mark alone" the file holds nothing but the mark: it reads as empty, and the new line
    // goes right after the mark.
    const std::vector<Case> cases{
        {"the window line first", bom + "QOR_WINDOW=fullscreen\nA=1\n", "true", R"({"running":false,"on":[]})",
         "set_game_full_screen", R"(,"full":false)", bom + "A=1\nQOR_WINDOW=windowed\n"},
        {"another line first", bom + "A=1\nQOR_WINDOW=fullscreen\n", "true", R"({"running":false,"on":[]})",
         "set_game_full_screen", R"(,"full":false)", bom + "A=1\nQOR_WINDOW=windowed\n"},
        {"CR LF line ends", bom + "QOR_WINDOW=fullscreen\r\nB=2\r\n", "true", R"({"running":false,"on":[]})",
         "set_game_full_screen", R"(,"full":true)", bom + "B=2\nQOR_WINDOW=fullscreen\n"},
        {"a cheat first", bom + "QOR_CHEAT_CRANK=1\r\nB=2\r\n", "false",
         R"({"running":false,"on":["QOR_CHEAT_CRANK"]})", "set_game_cheat", R"(,"key":"QOR_CHEAT_CRANK","on":false)",
         bom + "B=2\nQOR_CHEAT_CRANK=0\n"},
        {"the mark alone", bom, "false", R"({"running":false,"on":[]})", "set_game_full_screen", R"(,"full":true)",
         bom + "QOR_WINDOW=fullscreen\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        TempDir install;
        const fs::path file = install / "settings.ini";
        write_file(file, c.before);
        // Both readers run before the setter, so each case checks reading and writing on the same
        // file.
        EXPECT_EQ(answer_text(invoke("game_full_screen", payload(install.path(), "install"))), c.full_screen);
        EXPECT_EQ(answer_text(invoke("game_cheats", payload(install.path(), "install"))), c.cheats);
        EXPECT_EQ(answer_text(invoke(c.command, payload(install.path(), "install", c.args))), "null");
        EXPECT_EQ(read_file(file), c.after);
    }
}

// With saves "appdata" the file is kept in the sandbox's data folder rather than the install
// folder.
TEST(GameSettings, TheAppdataFileLivesInThePerUserFolderMadeOnDemand) {
    Sandbox box;
    TempDir root;
    EXPECT_EQ(answer_text(invoke("set_game_full_screen", payload(root / "install", "appdata", R"(,"full":true)"))),
              "null");
    EXPECT_EQ(read_file(box.data_dir() / "settings.ini"), "QOR_WINDOW=fullscreen\n");
    EXPECT_EQ(answer_text(invoke("game_full_screen", payload(root / "install", "appdata"))), "true");
    // The saves word is matched exactly: "AppData" does not select that folder, so the reader
    // finds no file there and answers false.
    EXPECT_EQ(answer_text(invoke("game_full_screen", payload(root / "install", "AppData"))), "false");
    // The install folder is never made, since the file lives elsewhere.
    EXPECT_FALSE(fs::exists(root / "install"));
}

// Each odd entry makes the readers answer as if there were no file, makes both setters refuse with
// the same text, and is itself left in place.
TEST(GameSettings, OddThingsAtTheNameNeitherBlockNorGetReplaced) {
    struct Case {
        std::string name;
        // Puts the odd entry at the settings path; the huge case writes 17 << 20, that is
        // 17,825,792, '#' bytes after one cheat line.
        std::function<void(const fs::path&)> make;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "err <file>: Is a directory (os error 21)"},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "err <file> is not a regular file"},
        {"a socket", [](const fs::path& p) { ASSERT_TRUE(make_special(p, Special::Socket)); },
         "err <file> is not a regular file"},
        {"a link loop", [](const fs::path& p) { fs::create_symlink(p, p); },
         "err <file>: Too many levels of symbolic links (os error 40)"},
        {"a huge file", [](const fs::path& p) { write_file(p, "QOR_CHEAT_CRANK=1\n" + std::string(17 << 20, '#')); },
         "err <file>: File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        TempDir install;
        const fs::path file = install / "settings.ini";
        c.make(file);
        // symlink_status does not follow links, so for the loop the link itself is recorded and
        // compared afterwards.
        const auto before = fs::symlink_status(file).type();
        std::string refusal = c.refusal;
        if (auto at = refusal.find("<file>"); at != std::string::npos) refusal.replace(at, 6, file.string());
        EXPECT_EQ(answer_text(invoke("game_cheats", payload(install.path(), "install"))),
                  R"({"running":false,"on":[]})");
        EXPECT_EQ(answer_text(invoke("game_full_screen", payload(install.path(), "install"))), "false");
        // Both setters must give the same refusal, so the path check does not depend on which line
        // is being changed.
        EXPECT_EQ(answer_text(invoke("set_game_cheat",
                                     payload(install.path(), "install", R"(,"key":"QOR_CHEAT_CRANK","on":true)"))),
                  refusal);
        EXPECT_EQ(answer_text(invoke("set_game_full_screen", payload(install.path(), "install", R"(,"full":true)"))),
                  refusal);
        // The entry's type is unchanged, so no setter replaced it with a regular file.
        EXPECT_EQ(fs::symlink_status(file).type(), before);
    }
}

TEST(GameSettings, WhileTheGameRunsTheSettersRefuse) {
    Sandbox box;
    TempDir root;
    const fs::path install = root / "install";
    // The game is started for real and the test waits until platform::game_running sees it, so the
    // setters meet a game that is already running.
    RunningGame game(place_game(install, "work/build", "seconds=forever\n"));
    ASSERT_TRUE(game.started()) << game.error();
    ASSERT_TRUE(wait_until(platform::game_running, kPatience));
    // Written after the game has started; the reader must still see it.
    write_file(install / "settings.ini", "QOR_CHEAT_COINS=1\n");

    // Reading is allowed while the game runs; the answer only sets "running" to true.
    EXPECT_EQ(answer_text(invoke("game_cheats", payload(install, "install"))),
              R"({"running":true,"on":["QOR_CHEAT_COINS"]})");
    EXPECT_EQ(
        answer_text(invoke("set_game_cheat", payload(install, "install", R"(,"key":"QOR_CHEAT_CRANK","on":true)"))),
        "err Close the game first.");
    EXPECT_EQ(answer_text(invoke("set_game_full_screen", payload(install, "install", R"(,"full":true)"))),
              "err Close the game first.");
    // A key that is no cheat is refused for that reason, even while the game runs.
    EXPECT_EQ(answer_text(invoke("set_game_cheat", payload(install, "install", R"(,"key":"QOR_CHEAT","on":true)"))),
              "err QOR_CHEAT is not a cheat")
        << "the key is checked first";
    // Neither refused setter touched the file.
    EXPECT_EQ(read_file(install / "settings.ini"), "QOR_CHEAT_COINS=1\n");
}

}  // namespace
}  // namespace qor::testing
