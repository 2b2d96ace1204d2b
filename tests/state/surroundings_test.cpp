// Known folders opened on a desktop of the test's own, mods switched on and
// off in launcher.json, and the shortcuts made and removed.
#include <gtest/gtest.h>

#include "records/records.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// Each case runs the real dispatcher as a child process with the fake desktop's environment. It
// then checks three things: the answer, that the expected folder now exists, and that the opener
// script was handed exactly that path.
TEST(OpenFolder, KnownFoldersAreMadeAndOpened) {
    struct Case {
        std::string which;
        std::string saves;
        std::string opened;  // relative to the install; "<data>/..." in the per-user folder
    };
    // Only "save" depends on "saves". The exact word "appdata" sends it to the per-user folder,
    // while "AppData" falls back to the install's own save folder. "reports" stays in the install
    // even with "appdata".
    const std::vector<Case> cases{
        {"install", "install", ""},  {"dlc", "install", "data/dlc"},     {"mods", "install", "mods"},
        {"logs", "install", "logs"}, {"reports", "appdata", "reports"},  {"screenshots", "install", "screenshots"},
        {"save", "install", "save"}, {"save", "appdata", "<data>/save"}, {"save", "AppData", "save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which + " " + c.saves);
        TempDir box;
        FakeDesktop desktop;
        const fs::path install = box / "install";
        // env() lists XDG_DATA_HOME first, so the per-user folder is derived from the fake
        // desktop's data folder and stays inside the test's own folders.
        const fs::path data = fs::path(desktop.env().front().second) / "QOR Zarore";
        // substr(7) drops the seven characters of "<data>/", so "<data>/save" becomes data/save.
        // An empty "opened" means the install folder itself.
        const fs::path expected = c.opened.starts_with("<data>") ? data / c.opened.substr(7)
                                  : c.opened.empty()             ? install
                                                                 : install / c.opened;
        // The request is JSON assembled by concatenation and passed as one argument after the
        // command name. The 30-second limit ends a child that hangs.
        auto run = run_qor_invoke({"open_folder", R"({"install":")" + install.string() + R"(","which":")" + c.which +
                                                      R"(","saves":")" + c.saves + R"("})"},
                                  desktop.env(), std::chrono::seconds(30));
        EXPECT_EQ(run.out, "ok null\n");
        EXPECT_TRUE(fs::is_directory(expected));
        // opened() waits for the script's first line, so the exact match also shows that only one
        // path was handed to the opener.
        EXPECT_EQ(desktop.opened(), expected.string() + "\n");
        // Opening mods also makes a "contents" folder inside it.
        if (c.which == "mods") {
            EXPECT_TRUE(fs::is_directory(install / "mods" / "contents"));
        }
    }
}

// A plain file stands where the install folder should be, so no known folder can be made below it.
// The two unknown names must be refused before that matters, and "SAVE" shows that folder names
// compare with case.
TEST(OpenFolder, RefusalsOpenNothing) {
    struct Case {
        std::string name;
        std::string which;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"upper-case save", "SAVE", "err unknown folder\n"},
        {"unknown word", "cheats", "err unknown folder\n"},
        {"folder cannot be made", "dlc", "err Not a directory (os error 20)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir box;
        FakeDesktop desktop;
        write_file(box / "install", "a file where the install folder should be");
        auto run = run_qor_invoke({"open_folder", R"({"install":")" + (box / "install").string() + R"(","which":")" +
                                                      c.which + R"(","saves":"install"})"},
                                  desktop.env(), std::chrono::seconds(30));
        EXPECT_EQ(run.out, c.expected);
        // The opener script creates this file on its first call, so its absence proves nothing was
        // opened.
        EXPECT_FALSE(fs::exists(desktop.opened_file()));
    }
}

TEST(SetModEnabled, NamesCompareWithoutCase) {
    struct Case {
        std::string name;
        std::optional<std::vector<std::string>> stored;  // none: no launcher.json
        std::string mod;
        bool enabled;
        std::vector<std::string> expected;
    };
    // The case "enable removes every spelling" goes from {"foo","Bar","FOO"} with "Foo" to
    // {"Bar"}: both spellings go and the order of the rest is kept. Disabling "FOO" when "foo" is
    // listed adds nothing and keeps the stored spelling.
    const std::vector<Case> cases{
        {"disable with nothing stored", std::nullopt, "Foo", false, {"Foo"}},
        {"enable with nothing stored", std::nullopt, "Foo", true, {}},
        {"disable a name listed in lower case", std::vector<std::string>{"foo"}, "FOO", false, {"foo"}},
        {"enable removes every spelling", std::vector<std::string>{"foo", "Bar", "FOO"}, "Foo", true, {"Bar"}},
        {"disable appends as given", std::vector<std::string>{"Bar"}, "Mod Ä", false, {"Bar", "Mod Ä"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // install and onPlay are set so the test can check that rewriting the disabled list keeps
        // the record's other fields.
        State stored;
        stored.install = "/games/qor";
        stored.onPlay = "keep";
        // Without a stored list no launcher.json is written, so the command starts from no record
        // at all.
        if (c.stored) {
            stored.disabledMods = *c.stored;
            ASSERT_TRUE(state::save_state(stored));
        }
        const std::string args = R"({"modName":")" + c.mod + R"(","enabled":)" + (c.enabled ? "true" : "false") + "}";
        // The answer is the resulting disabled list as compact JSON.
        EXPECT_EQ(answer_text(invoke("set_mod_enabled", args)), compact_json(Json(c.expected)));
        auto saved = state::read_state();
        ASSERT_TRUE(saved);  // written also when nothing changed
        EXPECT_EQ(saved->disabledMods, c.expected);
        if (c.stored) {
            EXPECT_EQ(saved->install, "/games/qor");
            EXPECT_EQ(saved->onPlay, "keep");
        } else {
            EXPECT_EQ(saved->install, "");
            EXPECT_EQ(saved->onPlay, "");
            EXPECT_FALSE(saved->mods);
        }
    }
}

// A plain file named "blocked" stands where the state file's folder should be, so the save fails
// and its error text becomes the answer. ScopedEnv puts the variable back when the test ends.
TEST(SetModEnabled, WriteFailureIsAnswered) {
    Sandbox box;
    write_file(box / "blocked", "x");
    ScopedEnv state_file("QOR_LAUNCHER_STATE", (box / "blocked" / "launcher.json").string());
    EXPECT_EQ(answer_text(invoke("set_mod_enabled", R"({"modName":"A","enabled":false})")),
              "err Not a directory (os error 20)");
}

// Each test gets its own sandbox, with the desktop entry under home/Desktop and the menu entry
// under data/applications. make() sends a State with just the install and the two wishes, nested
// under "state".
struct Shortcuts {
    Sandbox box;
    fs::path desktop_entry = box / "home" / "Desktop" / "Tamberlin 4 Zarore.desktop";
    fs::path menu_entry = box / "data" / "applications" / "Tamberlin 4 Zarore.desktop";
    fs::path install = box / "install";

    std::string make(bool desktop, bool start_menu) {
        State state;
        state.install = install.string();
        state.desktop = desktop;
        state.startMenu = start_menu;
        return answer_text(invoke("make_shortcuts", R"({"state":)" + compact_json(to_json(state)) + "}"));
    }
};

// The running test binary, which the tests expect in the entry, and as its icon when the install
// has no icon file.
std::string own_program() { return fs::read_symlink("/proc/self/exe").string(); }

// The steps run in order: nothing to remove, then both made with the program as icon. Then the
// icon file written into the install is used, and start menu off removes the menu entry. Last,
// both off removes the desktop entry.
TEST(MakeShortcuts, MadeAndRemovedAsTheRecordSays) {
    Shortcuts s;
    EXPECT_EQ(s.make(false, false), "null");  // nothing to remove yet
    EXPECT_EQ(s.make(true, true), "null");
    ASSERT_TRUE(fs::exists(s.desktop_entry));
    ASSERT_TRUE(fs::exists(s.menu_entry));
    EXPECT_NE(read_file(s.desktop_entry).find("Icon=" + own_program() + "\n"), std::string::npos);

    write_file(s.install / "work" / "icon" / "qor.ico", "ico");
    EXPECT_EQ(s.make(true, false), "null");
    EXPECT_FALSE(fs::exists(s.menu_entry));
    const std::string entry = read_file(s.desktop_entry);
    EXPECT_NE(entry.find("Icon=" + (s.install / "work" / "icon" / "qor.ico").string() + "\n"), std::string::npos);
    EXPECT_NE(entry.find(own_program()), std::string::npos);

    EXPECT_EQ(s.make(false, false), "null");
    EXPECT_FALSE(fs::exists(s.desktop_entry));
}

// Only a regular file or a symbolic link at the entry's name is removed, while a folder of that
// name stays. The link case also shows that removing the link leaves its target's content as it
// was.
TEST(MakeShortcuts, AnUnwantedShortcutGoesOnlyAsAFileOrALink) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& entry, const fs::path& elsewhere)> make;
        bool removed;
    };
    const std::vector<Case> cases{
        {"a file", [](const fs::path& entry, const fs::path&) { write_file(entry, "[Desktop Entry]\n"); }, true},
        {"a link", [](const fs::path& entry, const fs::path& elsewhere) { fs::create_symlink(elsewhere, entry); },
         true},
        {"an empty folder", [](const fs::path& entry, const fs::path&) { fs::create_directories(entry); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shortcuts s;
        const fs::path elsewhere = s.box / "elsewhere.desktop";
        write_file(elsewhere, "the player's own");
        fs::create_directories(s.desktop_entry.parent_path());
        c.make(s.desktop_entry, elsewhere);
        EXPECT_EQ(s.make(false, false), "null");
        // gone() counts a dangling link as still there, so a removed link really has no entry
        // left.
        EXPECT_EQ(gone(s.desktop_entry), c.removed);
        EXPECT_EQ(read_file(elsewhere), "the player's own");
    }
}

// The Desktop folder is a file, so the desktop entry cannot be made. The missing menu entry shows
// that no further shortcut is attempted after the first failure.
TEST(MakeShortcuts, FirstFailedCreationStops) {
    Shortcuts s;
    write_file(s.box / "home" / "Desktop", "a file where the desktop folder should be");
    EXPECT_EQ(s.make(true, true), "err couldn't make a shortcut");
    EXPECT_FALSE(fs::exists(s.menu_entry));
}

TEST(MakeShortcuts, OnlyTheShortcutsOwnLeftoversAreCleared) {
    Shortcuts s;
    const fs::path desktop = s.desktop_entry.parent_path();
    // The pid of a reaped child, so no running process owns these leftovers.
    const std::string dead = std::to_string(ended_pid());
    // The thesis leftovers differ by pid, and the dead one's launcher.json leftover shares the
    // dead pid. All must stay, because only leftovers named after the shortcut's own file are
    // cleared.
    const std::vector<std::string> players{".thesis.docx.tmp-" + dead + "-1", ".thesis.docx.tmp-999999-1",
                                           ".launcher.json.tmp-" + dead + "-0"};
    for (const auto& name : players) write_file(desktop / name, "the player's own");
    write_file(desktop / (".Tamberlin 4 Zarore.desktop.tmp-" + dead + "-3"), "left by a killed write");
    EXPECT_EQ(s.make(true, false), "null");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(desktop)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = players;
    expected.push_back("Tamberlin 4 Zarore.desktop");
    std::sort(expected.begin(), expected.end());
    // What stays is everything the player had plus the new entry: the killed write's leftover is
    // gone.
    EXPECT_EQ(left, expected);
    for (const auto& name : players) EXPECT_EQ(read_file(desktop / name), "the player's own");
}

}  // namespace
}  // namespace qor::testing
