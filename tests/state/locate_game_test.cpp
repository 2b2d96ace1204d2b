// Adopting an install built earlier: the record made for it, the folders
// and game.ini it gets, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "state/locate.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// This is one adoption scene: a sandbox with a fake game at work/build in a folder whose name has
// a blank. The tests expect answers to report `root`, the canonical path, rather than `install` as
// it was joined.
struct Adoption {
    Sandbox box;
    fs::path install = box / "Old Install";
    fs::path root;  // the install's canonical path
    fs::path exe;

    // game_conf is the fake game's script, so a scene can choose what the game prints for its
    // version.
    explicit Adoption(std::string_view game_conf = "") {
        exe = place_game(install, "work/build", game_conf);
        root = fs::canonical(install);
    }

    // Queued picks answer folder pickers in order: nullopt stands for a cancelled picker, and a
    // vector for the paths picked. The call is bounded at 30 seconds, and when `asked` is given it
    // receives every picker request made.
    Result<std::string> locate(const std::string& args, std::deque<std::optional<std::vector<std::string>>> picks = {},
                               std::vector<PickerRequest>* asked = nullptr) {
        RecordingHost host;
        host.picks = std::move(picks);
        auto result =
            invoke_and_wait(host, std::make_shared<Running>(), "locate_installed_game", args, std::chrono::seconds(30));
        if (asked) *asked = host.pick_requests;
        return result;
    }
    Result<std::string> locate_path(const fs::path& path) { return locate(R"({"path":")" + path.string() + R"("})"); }

    // Failures are recorded as non-fatal expectations. In that case "null" is parsed instead, and
    // a default State is returned so the caller's own checks still run and report.
    State answered(const Result<std::string>& result) {
        EXPECT_TRUE(result) << result.error();
        auto parsed = parse_json(result ? *result : "null");
        auto state = read_state_json(parsed.value());
        EXPECT_TRUE(state) << state.error();
        return state.value_or(State{});
    }

    // ASSERT_TRUE in a void helper only returns from the helper. The calling test goes on even
    // when the save fails.
    void store(const State& state) { ASSERT_TRUE(state::save_state(state)); }
};

// With no launcher.json, every choice takes its default, mode is "folders" and no slot path is
// set.
TEST(AdoptInstall, NothingStoredGivesAFreshRecord) {
    Adoption a;
    State s = a.answered(a.locate_path(a.install));
    EXPECT_EQ(s.install, a.root.string());
    EXPECT_EQ(s.mode, "folders");
    EXPECT_TRUE(s.paths.empty());
    EXPECT_EQ(s.saves, "install");
    EXPECT_TRUE(s.fsr);
    EXPECT_FALSE(s.dlss);
    EXPECT_TRUE(s.originalsOffered);
    EXPECT_EQ(s.onPlay, "");
    for (bool flag : {s.freeUp, s.desktop, s.startMenu, s.mods, s.showLog, s.controlsHint, s.cheats, s.straightToGame})
        EXPECT_FALSE(flag);
    EXPECT_FALSE(s.icon);
    // launcher.json holds exactly the answered record.
    EXPECT_EQ(read_file(a.box.launcher_json()), state::state_file_text(s));
    // Each of these folders is made under the canonical root as part of adopting the install.
    for (const char* folder : {"mods/contents", "screenshots", "logs", "data/dlc"})
        EXPECT_TRUE(fs::is_directory(a.root / folder)) << folder;
    // The values are relative to work/build. "../exefs" is work/exefs, and "../../save" and
    // "../../settings.ini" sit in the install root, which matches saves = "install".
    EXPECT_EQ(read_file(a.root / "work" / "build" / "game.ini"),
              "# Written by the QOR Zarore launcher: how qor.exe runs on its own (decision 0050).\n"
              "QOR_EXEFS=../exefs\n"
              "QOR_ROMFS=../../data/romfs\n"
              "QOR_SAVE=../../save\n"
              "QOR_SETTINGS_FILE=../../settings.ini\n"
              "QOR_MOUSE=1\n"
              "QOR_AUDIO=1\n"
              "QOR_RUMBLE=1\n"
              "QOR_RECORD=0\n");
}

// This record mixes choices tied to one install (paths, disabledMods, freeUp, desktop, startMenu,
// icon) with general ones (mode, saves, onPlay, showLog). The next two tests show which part
// survives a change of install.
State stored_choices(const std::string& install) {
    State s;
    s.install = install;
    s.mode = "files";
    s.paths = {{"base", "/dumps/base.nsp"}, {"keys", "/old/keys"}};
    s.saves = "appdata";
    s.freeUp = true;
    s.desktop = true;
    s.startMenu = true;
    s.onPlay = "minimise";
    s.showLog = true;
    s.disabledMods = {"Loud Mod"};
    s.icon = "/old/icon.png";
    return s;
}

TEST(AdoptInstall, SameInstallKeepsItsChoices) {
    Adoption a;
    a.store(stored_choices(a.root.string()));
    write_file(a.root / "config.toml", "[tools]\nkeys_dir = \"/new/keys\"\n");
    write_file(a.root / "game" / "nvngx_dlss.dll", "dll");
    write_file(a.root / "work" / "icon" / "icon.png", "png");
    State s = a.answered(a.locate_path(a.install));
    EXPECT_EQ(s.mode, "files");
    EXPECT_EQ(s.saves, "appdata");
    EXPECT_EQ(s.onPlay, "minimise");
    EXPECT_TRUE(s.showLog && s.freeUp && s.desktop && s.startMenu);
    EXPECT_FALSE(s.originalsOffered);
    // config.toml's tools.keys_dir replaces the stored "/old/keys", while the stored base path is
    // kept.
    EXPECT_EQ(s.paths, (SlotPaths{{"base", "/dumps/base.nsp"}, {"keys", "/new/keys"}}));
    EXPECT_EQ(s.disabledMods, std::vector<std::string>{"Loud Mod"});
    EXPECT_TRUE(s.fsr);
    // dlss is expected on once the dll is present in game/, even though the stored record did not
    // set it.
    EXPECT_TRUE(s.dlss);
    // The stored icon is replaced by the install's own work/icon/icon.png, because that file
    // exists.
    EXPECT_EQ(s.icon, (a.root / "work" / "icon" / "icon.png").string());
    // game.ini written for the per-user saves, by absolute path.
    const std::string ini = read_file(a.root / "work" / "build" / "game.ini");
    // With saves = "appdata", game.ini points at the per-user data folder by absolute path instead
    // of the relative "../../" form.
    EXPECT_NE(ini.find("\nQOR_SAVE=" + (a.box.data_dir() / "save").string() + "\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nQOR_SETTINGS_FILE=" + (a.box.data_dir() / "settings.ini").string() + "\n"),
              std::string::npos);
}

// When the stored record names another install, its install-bound choices are dropped and
// originalsOffered is set again. Mode, saves, onPlay and showLog carry over.
TEST(AdoptInstall, AnotherInstallDropsWhatBelongedToIt) {
    Adoption a;
    a.store(stored_choices("/somewhere/else"));
    State s = a.answered(a.locate_path(a.install));
    EXPECT_EQ(s.install, a.root.string());
    EXPECT_TRUE(s.paths.empty());
    EXPECT_TRUE(s.disabledMods.empty());
    EXPECT_FALSE(s.freeUp || s.desktop || s.startMenu);
    EXPECT_TRUE(s.originalsOffered);
    EXPECT_EQ(s.mode, "files");
    EXPECT_EQ(s.saves, "appdata");
    EXPECT_EQ(s.onPlay, "minimise");
    EXPECT_TRUE(s.showLog);
}

TEST(AdoptInstall, ChosenPathsThatLeadToTheInstall) {
    for (const std::string chosen : {"work/build", "game", "work/build/qor.exe", "data"}) {
        SCOPED_TRACE(chosen);
        Adoption a;
        fs::create_directories(a.install / "game");
        fs::create_directories(a.install / "data");
        EXPECT_EQ(a.answered(a.locate_path(a.install / chosen)).install, a.root.string());
    }
    Adoption a;
    // The raw string holds the JSON escape `\t`, so the install value has leading blanks and a
    // trailing tab, which must be trimmed.
    EXPECT_EQ(a.answered(a.locate(R"({"install":"  )" + a.install.string() + R"( \t"})")).install, a.root.string());
}

// A path of blanks only counts as none and opens one directory picker. A cancelled picker, or one
// with nothing picked, answers the error and writes no record.
TEST(AdoptInstall, BlankPathAsksForAFolder) {
    Adoption a;
    std::vector<PickerRequest> asked;
    EXPECT_EQ(answer_text(a.locate(R"({"path":"   "})", {std::nullopt}, &asked)), "err No folder chosen.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Locate installed game");
    EXPECT_TRUE(asked[0].directory);
    EXPECT_FALSE(fs::exists(a.box.launcher_json()));

    EXPECT_EQ(answer_text(a.locate("{}", {std::vector<std::string>{}})), "err No folder chosen.");
    // A picked folder is then adopted just as if it had been passed as the path.
    EXPECT_EQ(a.answered(a.locate("{}", {std::vector<std::string>{a.install.string()}})).install, a.root.string());

    // The same through qor-invoke's scripted picker.
    auto none = run_qor_invoke({"--pick-none", "locate_game", "{}"});
    EXPECT_EQ(none.out, "err No folder chosen.\n");
    auto picked = run_qor_invoke({"--pick", a.install.string(), "locate_game", R"({"path":""})"});
    EXPECT_TRUE(picked.out.starts_with(R"(ok {"install":")" + a.root.string() + "\"")) << picked.out;
}

// The exe at work/build is run for its version first. Output that names another tool refuses the
// install. Printing nothing, the derira build's line, or the project name in lower case with a
// failing exit code all pass.
TEST(AdoptInstall, WhatTheGameSaysAboutItself) {
    struct Case {
        std::string name;
        std::string conf;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"another tool", "version=sleep (GNU coreutils) 9.1\n", false},
        {"derira build", "version=Derira 0.9.0\n", true},
        {"prints nothing", "version=none\n", true},
        {"fails but names the project", "version=qor zarore 1.0.0\nversion_exit=3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adoption a(c.conf);
        auto result = a.locate_path(a.install);
        if (c.accepted) {
            EXPECT_TRUE(result) << result.error();
            continue;
        }
        // The refusal names the exe by its canonical path.
        EXPECT_EQ(answer_text(result),
                  "err '" + (a.root / "work" / "build" / "qor.exe").string() + "' is not Tamberlin 4 Zarore.");
        // A refused install gets neither a record nor a game.ini.
        EXPECT_FALSE(fs::exists(a.box.launcher_json()));
        EXPECT_FALSE(fs::exists(a.root / "work" / "build" / "game.ini"));
    }
}

// dotted_key(200000) gives 200000 parts joined by dots, 399999 characters. A count of 0 or 1 gives
// "a".
std::string dotted_key(size_t parts) {
    std::string key = "a";
    for (size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

// tools.keys_dir wins over input.keys_dir, and a value of the wrong type drops only its own slot.
// Only the case with input file paths sets mode to "files"; a keys path alone leaves "folders".
// Text that is not TOML, is not valid UTF-8, or has an overlong dotted key is ignored whole. A
// path holding a NUL is skipped, while the rest of the file still counts.
TEST(AdoptInstall, ConfigTomlFillsThePaths) {
    struct Case {
        std::string name;
        std::string config;
        std::string mode;
        SlotPaths paths;  // data/dlc is made only after the slots were filled
    };
    const std::vector<Case> cases{
        {"keys_dir in both tables",
         "[input]\nkeys_dir = \"/in\"\n[tools]\nkeys_dir = \"/tools\"\n",
         "folders",
         {{"keys", "/tools"}}},
        {"keys_dir in input only",
         "[input]\nkeys_dir = \"/in\"\n[tools]\nkeys_dir = 4\n",
         "folders",
         {{"keys", "/in"}}},
        {"base_nsp as a number", "[input]\nbase_nsp = 7\n", "folders", {}},
        {"every input key",
         "# made by hand\n[input]\nbase_nsp = 'C:\\d\\b.nsp'\nupdate_nsp = \"/u.nsp\"\ndlc_dir = \"/dlc\"\n"
         "exefs_dir = \"/x\"\nromfs_dir = \"/r\"\n",
         "files",
         {{"base", "C:\\d\\b.nsp"}, {"update", "/u.nsp"}, {"dlc", "/dlc"}, {"exefs", "/x"}, {"romfs", "/r"}}},
        {"input not a table", "input = 5\n[tools]\nkeys_dir = \"/k\"\n", "folders", {{"keys", "/k"}}},
        {"not TOML", "[input\nbase_nsp = \"/b\"\n", "folders", {}},
        {"invalid UTF-8", "[input]\nbase_nsp = \"/b\xFF\"\n", "folders", {}},
        {"a path holding a NUL",
         "[input]\nbase_nsp = \"/b\\u0000\"\n[tools]\nkeys_dir = \"/k\"\n",
         "folders",
         {{"keys", "/k"}}},
        {"a key of more parts than any configuration",
         "[input]\nbase_nsp = \"/b\"\n" + dotted_key(200000) + " = 1\n",
         "folders",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adoption a;
        // The file is written under the canonical root, which is the same folder as `install`.
        write_file(a.root / "config.toml", c.config);
        State s = a.answered(a.locate_path(a.install));
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.paths, c.paths);
    }
}

// An extracted data/exefs fills the empty exefs slot. For romfs, the config's romfs_dir takes
// precedence over the existing data/romfs.
TEST(AdoptInstall, ExtractedFoldersFillEmptySlots) {
    Adoption a;
    fs::create_directories(a.root / "data" / "exefs");
    fs::create_directories(a.root / "data" / "romfs");
    write_file(a.root / "config.toml", "[input]\nromfs_dir = \"/elsewhere/romfs\"\n");
    State s = a.answered(a.locate_path(a.install));
    EXPECT_EQ(s.paths["exefs"], (a.root / "data" / "exefs").string());
    EXPECT_EQ(s.paths["romfs"], "/elsewhere/romfs");
}

// A relative QOR_SAVE, an absolute one inside the install, or no QOR_SAVE line at all means
// "install". An absolute path elsewhere, including a Windows one, means "appdata".
TEST(AdoptInstall, SavesPlaceFromGameIni) {
    struct Case {
        std::string name;
        std::string save_line;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"relative", "QOR_SAVE=../../save", "install"},
        {"absolute inside the install", "QOR_SAVE=<root>/save", "install"},
        {"absolute elsewhere", "QOR_SAVE=/home/player/saves", "appdata"},
        {"Windows per-user folder", "QOR_SAVE=C:\\Users\\p\\AppData\\Roaming\\QOR Zarore\\save", "appdata"},
        {"no save line", "QOR_MOUSE=1", "install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adoption a;
        std::string line = c.save_line;
        // "<root>" is 6 characters, replaced by the canonical root so the absolute case points
        // inside the install.
        if (auto at = line.find("<root>"); at != std::string::npos) line.replace(at, 6, a.root.string());
        const std::string ini = "# mine\n" + line + "\n";
        write_file(a.root / "work" / "build" / "game.ini", ini);
        EXPECT_EQ(a.answered(a.locate_path(a.install)).saves, c.expected);
        EXPECT_EQ(read_file(a.root / "work" / "build" / "game.ini"), ini);  // never changed
    }
}

// The pipe and the endless device are read as if the files were missing, which gives the defaults
// and no slot paths.
TEST(AdoptInstall, APipeOrADeviceForGameIniOrConfigTomlCountsAsUnreadable) {
    Adoption a;
    const fs::path ini = a.root / "work" / "build" / "game.ini";
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", a.root / "config.toml");
    const auto located = run_unblocking(ini, [&] { return a.locate_path(a.install); });
    EXPECT_FALSE(located.blocked) << "the pipe held locate_installed_game";
    State s = a.answered(located.result);
    EXPECT_EQ(s.install, a.root.string());
    EXPECT_EQ(s.mode, "folders");
    EXPECT_TRUE(s.paths.empty());
    EXPECT_EQ(s.saves, "install");
}

// An empty or missing folder is refused with the path as given. For a folder that holds only
// QOR.EXE, the message names the canonical folder and says qor.exe was not found there.
TEST(AdoptInstall, Refusals) {
    Sandbox box;
    fs::create_directories(box / "empty");
    write_file(box / "odd" / "QOR.EXE", "x");
    struct Case {
        std::string name;
        fs::path path;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no game there", box / "empty", "err No Tamberlin 4 game found in '" + (box / "empty").string() + "'."},
        {"nothing there", box / "missing", "err No Tamberlin 4 game found in '" + (box / "missing").string() + "'."},
        {"a game file in another case", box / "odd" / "QOR.EXE",
         "err No qor.exe found in '" + fs::canonical(box / "odd").string() + "'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_text(invoke("locate_game", R"({"path":")" + c.path.string() + R"("})")), c.expected);
    }
    // No refusal writes a record.
    EXPECT_FALSE(fs::exists(box.launcher_json()));
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A find by `command` of the scene's install, the answer as text.
std::string find_with(Adoption& a, const std::string& command) {
    return answer_text(invoke(command, R"({"path":")" + a.install.string() + R"("})"));
}

// For both command names, a launcher.json that holds no usable record must not change the answer.
// Its bytes are kept as launcher.json.broken, and a new record is written beside them.
TEST(AdoptInstall, AStateFileThatHoldsNoRecordIsKeptBesideTheFoundOne) {
    const std::string record = state::state_file_text(stored_choices("/dumps/café"));
    std::string latin1 = record;
    // This turns the accented letter's two UTF-8 bytes into one byte, so the record is no longer
    // valid UTF-8.
    latin1.replace(latin1.find("\xC3\xA9"), 2, "\xE9");
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"cut short mid-record", record.substr(0, record.size() / 2)},
        {"not JSON", "the launcher's state\n"},
        {"bytes that are not UTF-8", latin1},
        {"JSON that is no record", R"({"install":"/x","paths":{}})"},
        {"JSON of another kind", R"(["/x","files"])"},
    };
    for (const std::string command : {"locate_installed_game", "locate_game"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(command + ": " + c.name);
            Adoption a;
            fs::create_directories(a.root / "data" / "dlc");  // made by a find: both finds see the same install
            // This first find writes launcher.json itself, and the next line then overwrites it
            // with the broken bytes.
            const std::string fresh = find_with(a, command);  // the find with no launcher.json
            ASSERT_TRUE(fresh.starts_with("{")) << fresh;
            write_file(a.box.launcher_json(), c.bytes);

            EXPECT_EQ(find_with(a, command), fresh);
            const State found = a.answered(fresh);
            EXPECT_EQ(read_file(a.box.launcher_json()), state::state_file_text(found));
            EXPECT_EQ(read_file(a.box.data_dir() / "launcher.json.broken"), c.bytes);
            // Only the new record and the kept file may be left in the data folder.
            EXPECT_EQ(names_in(a.box.data_dir()), (std::vector<std::string>{"launcher.json", "launcher.json.broken"}));
        }
    }
}

// An existing launcher.json.broken, and a dangling link at launcher.json.broken-2, both block
// their names. The broken state file therefore goes to the next free name, -3.
TEST(AdoptInstall, AKeptStateFileNeitherReplacesNorFollowsWhatIsThere) {
    Adoption a;
    const fs::path data = a.box.data_dir();
    write_file(data / "launcher.json.broken", "kept before");
    fs::create_symlink(a.box / "nowhere" / "file", data / "launcher.json.broken-2");
    write_file(a.box / "elsewhere" / "state.json", "{\"install\":");
    // launcher.json is a link to a file holding truncated JSON.
    fs::create_symlink(a.box / "elsewhere" / "state.json", a.box.launcher_json());

    const State found = a.answered(a.locate_path(a.install));
    EXPECT_EQ(found.install, a.root.string());
    EXPECT_EQ(read_file(data / "launcher.json.broken"), "kept before");
    EXPECT_EQ(fs::read_symlink(data / "launcher.json.broken-2"), a.box / "nowhere" / "file");
    // The link went aside as itself; what it leads to is untouched.
    EXPECT_EQ(fs::read_symlink(data / "launcher.json.broken-3"), a.box / "elsewhere" / "state.json");
    EXPECT_EQ(read_file(a.box / "elsewhere" / "state.json"), "{\"install\":");
    // The new record is written as a regular file in the link's place.
    EXPECT_FALSE(fs::is_symlink(a.box.launcher_json()));
    EXPECT_EQ(read_file(a.box.launcher_json()), state::state_file_text(found));
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"launcher.json", "launcher.json.broken",
                                                        "launcher.json.broken-2", "launcher.json.broken-3"}));
}

// The state file is redirected to a path whose parent is a regular file, so writing the record
// fails.
TEST(AdoptInstall, UnwritableStateFileIsAnswered) {
    Adoption a;
    write_file(a.box / "blocked", "x");
    ScopedEnv state_file("QOR_LAUNCHER_STATE", (a.box / "blocked" / "launcher.json").string());
    // The answer carries the operating system's error text.
    EXPECT_EQ(answer_text(a.locate_path(a.install)), "err Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists(a.root / "work" / "build" / "game.ini"));  // written before the record
}

}  // namespace
}  // namespace qor::testing
