// Uninstalling through the real dispatcher, on real folders: the refusals,
// what each keep flag leaves, the launcher's own files, links planted in
// the install, and the uninstaller of an installed copy.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "state/state_file.h"
#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// The names left in a folder, sorted; "-" when the folder is gone.
std::string left_in(const fs::path& folder) {
    // A folder that is a dangling link still counts as there, because gone() looks at the link
    // itself.
    if (gone(folder)) return "-";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    // A separator goes only between names, so {"b","a"} reads "a b", and an empty folder that
    // exists reads "".
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// A built install with every part, and the launcher's files beside it.
struct Installed {
    Sandbox sandbox;
    fs::path install = sandbox / "games" / "install";

    // The saves word chooses where save and settings.ini go: "appdata" puts them in the sandbox's
    // per-user folder, and any other word puts them in the install. The launcher's record and its
    // two other files always go in the per-user folder.
    explicit Installed(const std::string& saves = "install") {
        // The uninstaller checks this header line: a folder whose config.toml has another first
        // line, or no config.toml, is refused.
        write_file(install / "config.toml",
                   "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n");
        write_file(install / "data" / "dlc" / "a.nsp", "addon");
        write_file(install / "work" / "build" / "qor.exe", "game");
        write_file(install / "builder" / "toolchain" / "cc", "cc");
        write_file(install / "logs" / "build_last.log", "log");
        write_file(install / "screenshots" / "a.png", "shot");
        write_file(install / "mods" / "M" / "romfs" / "x", "mod");
        const fs::path saves_base = saves == "appdata" ? sandbox.data_dir() : install;
        write_file(saves_base / "save" / "slot1.dat", "save");
        write_file(saves_base / "settings.ini", "QOR_THEME=dark\n");
        State state = state::blank_state();
        state.install = install.string();
        state.saves = saves;
        EXPECT_TRUE(state::save_state(state).has_value());
        write_file(sandbox.data_dir() / "play.json", "{}");
        write_file(sandbox.data_dir() / "releases.json", "[]");
    }

    std::string uninstall(const std::string& saves, bool keep_saves, bool keep_shots, bool keep_mods,
                          bool launcher = false) {
        Json args{{"install", install.string()}, {"saves", saves},        {"keepSaves", keep_saves},
                  {"keepShots", keep_shots},     {"keepMods", keep_mods}, {"launcher", launcher}};
        // answer_text gives "null" on success, or "err " followed by the reason.
        return answer_text(invoke("uninstall", args.dump()));
    }
};

}  // namespace

// "-" means the folder itself was removed. settings.ini always goes or stays together with save.
// When nothing of theirs is kept, the per-user folder goes entirely, the launcher's own files
// included.
TEST(Uninstall, EachKeepFlagLeavesItsPart) {
    struct Case {
        const char* name;
        std::string saves;
        bool keep_saves, keep_shots, keep_mods;
        std::string install_left;
        std::string data_dir_left;
    };
    const Case cases[] = {
        {"nothing kept", "install", false, false, false, "-", "-"},
        {"saves kept in the install", "install", true, false, false, "save settings.ini", "-"},
        {"screenshots kept", "install", false, true, false, "screenshots", "-"},
        {"mods kept", "install", false, false, true, "mods", "-"},
        {"saves kept in the per-user folder", "appdata", true, false, false, "-", "save settings.ini"},
        {"saves of the per-user folder removed", "appdata", false, false, false, "-", "-"},
        {"everything kept", "install", true, true, true, "mods save screenshots settings.ini", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(c.saves);
        EXPECT_EQ(installed.uninstall(c.saves, c.keep_saves, c.keep_shots, c.keep_mods), "null");
        EXPECT_EQ(left_in(installed.install), c.install_left);
        EXPECT_EQ(left_in(installed.sandbox.data_dir()), c.data_dir_left);
        // The record is gone in every case, even when the per-user folder stays for the saves kept
        // there.
        EXPECT_EQ(answer_text(invoke("load_state", "{}")), "null");
    }
}

// A folder the launcher does not know is kept, and with it the install folder that holds it.
TEST(Uninstall, FilesTheLauncherDoesNotKnowKeepTheFolder) {
    Installed installed;
    write_file(installed.install / "reports" / "report.zip", "zip");
    EXPECT_EQ(installed.uninstall("install", false, false, false), "null");
    EXPECT_EQ(left_in(installed.install), "reports");
}

// Temporary files of a process that has ended count as the launcher's own leftovers. The half zip
// in reports and the half record both go, so both folders are removed.
TEST(Uninstall, WhatKilledWritesLeftKeepsNothing) {
    Installed installed;
    const std::string dead = std::to_string(ended_pid());
    write_file(installed.install / "reports" / (".qor_report_2026-12-12_061932.zip.tmp-" + dead + "-0"), "half a zip");
    write_file(installed.sandbox.data_dir() / (".launcher.json.tmp-" + dead + "-0"), "half a record");
    EXPECT_EQ(installed.uninstall("install", false, false, false), "null");
    EXPECT_EQ(left_in(installed.install), "-");
    EXPECT_EQ(left_in(installed.sandbox.data_dir()), "-");

    // A save that still runs keeps its zip, and so the folder.
    Installed saving;
    // With this test's own pid the leftover belongs to a process that still runs, so it is kept
    // and reports remains holding only it.
    const std::string running = ".qor_report_2026-12-12_061932.zip.tmp-" + std::to_string(::getpid()) + "-0";
    write_file(saving.install / "reports" / running, "being written");
    EXPECT_EQ(saving.uninstall("install", false, false, false), "null");
    EXPECT_EQ(left_in(saving.install / "reports"), running);
}

TEST(Uninstall, RefusedWhileTheGameRuns) {
    Installed installed;
    TempDir elsewhere;
    RunningGame game(place_game(elsewhere.path(), "game", "seconds=forever\n"));
    ASSERT_TRUE(game.started()) << game.error();
    // The refusal depends on the platform seeing the game, so the test waits for that before
    // uninstalling.
    ASSERT_TRUE(wait_until([] { return platform::game_running(); }, kPatience));
    EXPECT_EQ(installed.uninstall("install", false, false, false), "err Close the game first.");
    // Everything Installed made is still there.
    EXPECT_EQ(left_in(installed.install), "builder config.toml data logs mods save screenshots settings.ini work");
    EXPECT_TRUE(fs::exists(installed.sandbox.launcher_json()));
}

TEST(Uninstall, RefusedForAFolderTheLauncherDidNotMake) {
    for (const char* config : {"# Written by someone else\n", ""}) {
        SCOPED_TRACE(config);
        Installed installed;
        // The empty string stands for no config.toml at all.
        if (*config) write_file(installed.install / "config.toml", config);
        else fs::remove(installed.install / "config.toml");
        // The trailing slash shows that the refusal quotes the install path exactly as it was
        // given.
        const std::string written = installed.install.string() + "/";
        Json args{{"install", written}, {"saves", "install"}, {"keepSaves", false},
                  {"keepShots", false}, {"keepMods", false},  {"launcher", false}};
        EXPECT_EQ(answer_text(invoke("uninstall", args.dump())),
                  "err " + written + " doesn't look like a game folder this launcher made.");
        EXPECT_TRUE(fs::exists(installed.install / "data" / "dlc" / "a.nsp"));
        EXPECT_TRUE(fs::exists(installed.sandbox.launcher_json()));
    }
}

TEST(Uninstall, LinksPlantedInTheInstallLeaveWhatTheyPointAt) {
    Installed installed;
    TempDir outside;
    write_file(outside / "precious" / "file.txt", "mine");
    write_file(outside / "mods" / "Big" / "romfs" / "x", "a mod kept elsewhere");
    write_file(outside / "shot.png", "elsewhere");
    fs::create_directory_symlink(outside / "precious", installed.install / "data" / "to-outside");
    fs::create_directory_symlink(outside / "precious", installed.install / "work" / "build" / "deep-link");
    // mods itself becomes a link to a folder outside, beside the links in data, deep in work/build
    // and among the screenshots.
    fs::remove_all(installed.install / "mods");
    fs::create_directory_symlink(outside / "mods", installed.install / "mods");
    fs::create_symlink(outside / "shot.png", installed.install / "screenshots" / "b.png");

    EXPECT_EQ(installed.uninstall("install", false, false, false), "null");
    // The links go with the install, while what they point at stays untouched.
    EXPECT_EQ(left_in(installed.install), "-");
    EXPECT_EQ(read_file(outside / "precious" / "file.txt"), "mine");
    EXPECT_EQ(read_file(outside / "mods" / "Big" / "romfs" / "x"), "a mod kept elsewhere");
    EXPECT_EQ(read_file(outside / "shot.png"), "elsewhere");
}

// The uninstall's arguments that keep nothing and remove the launcher too.
Json removing_everything_and_the_launcher(const fs::path& install) {
    return {{"install", install.string()}, {"saves", "install"}, {"keepSaves", false},
            {"keepShots", false},          {"keepMods", false},  {"launcher", true}};
}

TEST(Uninstall, APortableCopyKeepsRunning) {
    Installed installed;
    RecordingHost host;
    Json args = removing_everything_and_the_launcher(installed.install);
    // Even with launcher set, the in-process call answers null and the host records no window
    // calls.
    EXPECT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "uninstall", args.dump())), "null");
    EXPECT_TRUE(host.window_calls().empty());
}

TEST(Uninstall, AnInstalledCopyStartsItsUninstallerAndEnds) {
    Installed installed;
    TempDir app;
    fs::copy_file(fs::path(QOR_BINARY_DIR) / "qor-invoke", app / "qor-invoke");
    const fs::path noted = app / "uninstaller-ran.txt";
    // The script writes its arguments to a .part file and then renames it, so the test never reads
    // a half-written file.
    write_script(app / "uninstall.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.string() + ".part'\nmv '" +
                                            noted.string() + ".part' '" + noted.string() + "'\n");
    platform::ChildSpec spec;
    spec.program = app / "qor-invoke";
    Json args = removing_everything_and_the_launcher(installed.install);
    spec.args = {"uninstall", args.dump()};
    ToolRun run = run_tool(spec);
    // The added "exit 0" line shows the launcher ended after answering, unlike the second run
    // below.
    EXPECT_EQ(run.out, "ok null\nexit 0\n");
    ASSERT_TRUE(wait_until([&] { return fs::exists(noted); }, kPatience));
    // The uninstaller was given "/S" and nothing else.
    EXPECT_EQ(read_file(noted), "/S\n");
    EXPECT_EQ(left_in(installed.install), "-");

    // Without the flag the uninstaller is left alone.
    fs::remove(noted);
    Installed again;
    args["install"] = again.install.string();
    args["launcher"] = false;
    spec.args = {"uninstall", args.dump()};
    EXPECT_EQ(run_tool(spec).out, "ok null\n");
    // A started uninstaller gets 300 ms to write its note, so the missing file then is the
    // evidence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(noted));
}

TEST(Uninstall, AnUninstallerThatEndsBeforeTheLauncherIsReaped) {
    Installed installed;
    TempDir app;
    fs::copy_file(fs::path(QOR_BINARY_DIR) / "qor-invoke", app / "qor-invoke");
    const fs::path noted = app / "uninstaller-pid";
    write_script(app / "uninstall.exe", "#!/bin/sh\necho $$ > '" + noted.string() + ".part' && mv '" + noted.string() +
                                            ".part' '" + noted.string() + "'\n");
    platform::ChildSpec spec;
    spec.program = app / "qor-invoke";
    // The launcher's end is only noted: it stays a while after the uninstaller has ended.
    spec.args = {"--wait",        "300",       "--until",
                 "no-such-event", "uninstall", removing_everything_and_the_launcher(installed.install).dump()};
    platform::ChildProcess launcher = platform::spawn_child(spec).value();
    const bool ran = wait_until([&] { return fs::exists(noted); }, kPatience);
    // The reap check runs only if the script ran, and reads the pid that its shell echoed.
    const bool reaped = ran && reaped_when_ended(std::stoi(read_file(noted)), launcher.pid);
    ::kill(launcher.pid, SIGKILL);
    platform::wait_child(launcher);
    ASSERT_TRUE(ran) << "the uninstaller did not run";
    EXPECT_TRUE(reaped) << "the uninstaller stays a zombie";
}

TEST(UninstallInfo, SizesOfEachPart) {
    Installed installed("appdata");
    write_file(installed.install / "reports" / "r.zip", "not counted");
    // config.toml's header line is 78 bytes.
    EXPECT_EQ(answer_text(
                  invoke("uninstall_info", Json{{"install", installed.install.string()}, {"saves", "appdata"}}.dump())),
              R"({"game":92,"saves":19,"shots":4,"mods":3,"launcher":false})");
    // An install folder that does not exist gives zero for every part.
    EXPECT_EQ(
        answer_text(invoke("uninstall_info",
                           Json{{"install", (installed.sandbox / "none").string()}, {"saves", "install"}}.dump())),
        R"({"game":0,"saves":0,"shots":0,"mods":0,"launcher":false})");
}
