// The seven update commands through the real dispatcher: their arguments,
// answers and refusals as the page sees them.
#include <sys/wait.h>

#include "command_scene.h"
#include "update/release_addresses.h"

using namespace qor;
using namespace qor::testing;

TEST(UpdateCommands, CheckUpdatesAndNews) {
    CommandScene scene;
    // Any 64 hex characters make a well-formed digest for the check.
    const std::string digest(64, 'a');
    Json list = Json::array();
    list.push_back({{"tag_name", "v1.3.0"},
                    {"body", "fresh code"},
                    {"assets",
                     {{{"name", "qorrecomp-game-1.3.0.zip"},
                       {"digest", "sha256:" + digest},
                       {"browser_download_url", "https://example.org/game.zip"},
                       {"size", 7}}}}});
    // The offer below depends on the scene reading its feed from this file.
    write_file(scene.dir / "feed.json", list.dump());
    const std::string offer =
        R"({"game":{"version":"1.3.0","url":"https://example.org/game.zip","sha256":")" + digest +
        R"(","size":7,"notes":"fresh code"},"launcher":null,"rebuild":null,"rebuild_notes":"","offline":false})";
    // Answers are "ok " followed by the JSON, in the same shape and key order as to_json.
    EXPECT_EQ(scene.call("check_updates", {{"install", scene.install.string()}, {"built", ""}}), "ok " + offer);
    // A null "fresh" gives the same answer as leaving it out.
    EXPECT_EQ(scene.call("check_updates", {{"install", scene.install.string()}, {"built", ""}, {"fresh", nullptr}}),
              "ok " + offer);
    // "built" is required, and the refusal names both the key and the command.
    EXPECT_EQ(scene.call("check_updates", {{"install", scene.install.string()}}),
              "err invalid args `built` for command `check_updates`: command check_updates missing required key built");

    // Without a builder and without a feed: the empty answer.
    scene.host.resources = scene.dir / "nowhere";
    {
        ScopedEnv no_feed("QOR_UPDATE_FEED", std::nullopt);
        // With no builder under the resources folder and no feed, the answer is the empty one with
        // offline false.
        EXPECT_EQ(scene.call("check_updates", {{"install", ""}, {"built", ""}, {"fresh", true}}),
                  R"(ok {"game":null,"launcher":null,"rebuild":null,"rebuild_notes":"","offline":false})");
    }
    // With no own game code under the resources folder there is no news.
    EXPECT_EQ(scene.call("game_news", {{"install", scene.install.string()}}), "ok null");

    scene.host.resources = scene.dir / "resources";
    // Own code exists but it has no notes.md and there is no cached release, so there is still no
    // news.
    EXPECT_EQ(scene.call("game_news", {{"install", scene.install.string()}}), "ok null");
    write_file(scene.dir / "resources" / "builder" / "src" / "notes.md", "own \"notes\"");
    // The version comes from the scene's own release.toml, and the quotes in the notes are escaped
    // in the JSON answer.
    EXPECT_EQ(scene.call("game_news", {{"install", scene.install.string()}}), R"(ok ["1.2.0","own \"notes\""])");
}

TEST(UpdateCommands, GameDownloadAndFileInstall) {
    CommandScene scene;
    const fs::path zip = scene.dir / "files" / "game.zip";
    ASSERT_TRUE(make_zip(zip, {{"release.toml", release_toml("1.3.0")}}));
    EXPECT_EQ(scene.call("download_game_update", {{"install", scene.install.string()},
                                                  {"version", "1.3.0"},
                                                  {"url", file_address(zip)},
                                                  {"sha256", sha256_of(zip)},
                                                  {"notes", "n"}}),
              R"(ok "1.3.0")");
    EXPECT_EQ(read_file(scene.install / "builder" / "game" / "1.3.0" / "notes.md"), "n");

    scene.running->busy = true;
    EXPECT_EQ(scene.call("install_game_file", {{"install", scene.install.string()}, {"path", zip.string()}}),
              "err A build is running. Install the game file when it has finished.");
    scene.running->busy = false;
    // The zip is rewritten in place. The installed version comes from the release.toml inside it,
    // not from the file name.
    ASSERT_TRUE(make_zip(zip, {{"release.toml", release_toml("1.4.0")}}));
    EXPECT_EQ(scene.call("install_game_file", {{"install", scene.install.string()}, {"path", zip.string()}}),
              R"(ok "1.4.0")");
    // The news follow the newest code.
    write_file(scene.install / "builder" / "game" / "1.4.0" / "notes.md", "1.4 notes");
    EXPECT_EQ(scene.call("game_news", {{"install", scene.install.string()}}), R"(ok ["1.4.0","1.4 notes"])");
}

TEST(UpdateCommands, LauncherUpdateStartsTheInstallerOnceAndEndsTheLauncher) {
    CommandScene scene;
    const fs::path ran = scene.dir / "ran.txt";
    const fs::path installer = scene.dir / "files" / "setup.sh";
    // The installer writes each of its arguments on its own line to ran.txt, so the arguments it
    // was given can be checked.
    write_file(installer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ran.string() + "'\n");
    const Json request = {{"version", "1.7.0"}, {"url", file_address(installer)}, {"sha256", sha256_of(installer)}};

    // Before any download there is no installer to run.
    EXPECT_EQ(scene.call("run_launcher_update", Json::object()), "err no checked installer");
    scene.running->busy = true;
    EXPECT_EQ(scene.call("download_launcher_update", request),
              "err A build is running. Update the launcher when it has finished.");
    scene.running->busy = false;
    // Only once the build is over does the download succeed, which makes the installer ready to
    // run.
    EXPECT_EQ(scene.call("download_launcher_update", request), "ok null");

    EXPECT_EQ(scene.call("run_launcher_update", Json::object()), "ok null");
    // The launcher is ended through the window, and that can happen after the call returns, so the
    // test waits for it.
    ASSERT_TRUE(wait_until([&] { return !scene.host.window_calls().empty(); }, kPatience));
    EXPECT_EQ(scene.host.window_calls(), std::vector<std::string>{"exit 0"});
    ASSERT_TRUE(wait_until([&] { return read_file(ran).ends_with("/R\n"); }, kPatience));
    // The installer is started with the arguments /P, /UPDATE and /R, in that order.
    EXPECT_EQ(read_file(ran), "/P\n/UPDATE\n/R\n");

    // The installer is run only once. A second run finds no checked installer.
    EXPECT_EQ(scene.call("run_launcher_update", Json::object()), "err no checked installer");
}

TEST(UpdateCommands, AnInstallerThatEndsBeforeTheLauncherIsReaped) {
    CommandScene scene;
    const fs::path noted = scene.dir / "installer-pid";
    const fs::path installer = scene.dir / "files" / "setup.sh";
    // The script writes its pid to a .part file and then moves it into place, so the test never
    // reads a half-written number.
    write_file(installer, "#!/bin/sh\necho $$ > '" + noted.string() + ".part' && mv '" + noted.string() + ".part' '" +
                              noted.string() + "'\n");
    const Json request = {{"version", "1.7.0"}, {"url", file_address(installer)}, {"sha256", sha256_of(installer)}};
    ASSERT_EQ(scene.call("download_launcher_update", request), "ok null");

    ASSERT_EQ(scene.call("run_launcher_update", Json::object()), "ok null");
    ASSERT_TRUE(wait_until([&] { return fs::exists(noted); }, kPatience));
    const int pid = std::stoi(read_file(noted));
    // The installer ends at once, and it must not stay a zombie child of the test process.
    const bool reaped = reaped_when_ended(pid, ::getpid());
    EXPECT_TRUE(reaped) << "the installer stays a zombie";
    ASSERT_TRUE(wait_until([&] { return !scene.host.window_calls().empty(); }, kPatience));
    // Collects the child if the launcher did not, so no zombie outlives the test.
    if (!reaped) ::waitpid(pid, nullptr, WNOHANG);
}

TEST(UpdateCommands, ReleasePageOpensInTheBrowserOnlyForTheProject) {
    FakeDesktop desktop;
    const std::string page = update::releases_page_prefix() + "tag/launcher-v1.7.0";
    // Goes through the separate invoke tool with a fake desktop. A page with a query string is
    // refused and its output is one line.
    ToolRun refused = run_qor_invoke({"open_release_page", Json{{"url", page + "?a=1&b=2"}}.dump()}, desktop.env());
    EXPECT_EQ(refused.out, "err not a release page\n");
    ToolRun opened = run_qor_invoke({"open_release_page", Json{{"url", page}}.dump()}, desktop.env());
    EXPECT_EQ(opened.out, "ok null\n");
    // The fake desktop opened the allowed page exactly once.
    EXPECT_EQ(desktop.opened(), page + "\n");
}
