// The game-code store against what the disk holds and what runs at once,
// through the real dispatcher: half-finished work left in the store, chosen
// folders that overlap it, links at the work names, two downloads of one
// version, a disk that is full, a download renamed over once it is checked,
// and links in a zip.
#include <fcntl.h>
#include <sys/stat.h>

#include "command_scene.h"
#include "held_source.h"

using namespace qor;
using namespace qor::testing;

namespace {

using Paths = std::vector<std::string>;

// A scene of CommandScene with the store, a folder of files to fetch or
// choose, and a file outside both that nothing may change.
struct StoreScene : CommandScene {
    // Each installed version lives in a folder of this store named exactly as its version. Work
    // left by copies, unpacks and downloads sits beside it under names such as 1.2.3.copy,
    // 1.2.3.unpack and 1.2.3.zip.part, as the tests below plant and expect.
    fs::path store = install / "builder" / "game";
    fs::path files = dir / "files";
    // The launcher's installer is downloaded into this folder. It is checked here under the name
    // QOR-Zarore-Launcher-<version>-setup.exe, with .part added while the transfer runs.
    fs::path downloads = dir / "cache" / "QOR Zarore";
    // Its text "keep me" is read back after links to it were planted at work names, so any write
    // through a link shows up as changed text.
    fs::path victim = dir / "victim.txt";

    StoreScene() {
        write_file(dir / "feed.json", "[]");
        write_file(victim, "keep me");
    }
    // The checked installer is kept for the whole process: it is used up
    // here without starting it, so later tests start from none.
    ~StoreScene() {
        std::error_code ec;
        // The folder is removed first, so the run_launcher_update call below finds no installer to
        // start and only uses up the checked one. The error_code keeps a scene that never
        // downloaded from throwing. The answer is dropped because it is "err no checked installer"
        // when nothing was checked.
        fs::remove_all(downloads, ec);
        (void)call("run_launcher_update", Json::object());
    }
    fs::path zip(std::string_view name, std::string_view version, std::string_view extra = "") {
        const fs::path path = files / name;
        // The zip holds release.toml of the given version and src/main.py holding `extra`, which
        // is empty by default. A failed make_zip is reported, but the path is still returned so
        // the test runs on to its own checks.
        EXPECT_TRUE(make_zip(path, {{"release.toml", release_toml(version)}, {"src/main.py", std::string(extra)}}));
        return path;
    }
    // With no digest given, the zip's real sha256 is sent, so the check passes. Passing another
    // digest, as AFailedDownloadFreesItsVersion does, makes the check fail. The notes field is why
    // a download leaves notes.md in the version folder and an install from a file does not.
    Json game_request(const fs::path& zip, std::string_view version, std::string_view digest = "") const {
        return {{"install", install.string()},
                {"version", version},
                {"url", file_address(zip)},
                {"sha256", digest.empty() ? sha256_of(zip) : std::string(digest)},
                {"notes", "n"}};
    }
    // The version is always 1.7.0, which is why every installer work name below carries 1.7.0.
    Json launcher_request(const fs::path& installer, std::string_view digest = "") const {
        return {{"version", "1.7.0"},
                {"url", file_address(installer)},
                {"sha256", digest.empty() ? sha256_of(installer) : std::string(digest)}};
    }
    std::string install_file(const fs::path& path) {
        // `path` may be a zip or a folder; the command decides which from what it finds there.
        return call("install_game_file", {{"install", install.string()}, {"path", path.string()}});
    }
    // The version check_updates offers to rebuild from, after a build of 1.2.0.
    std::string rebuild_offer() {
        const std::string answer =
            call("check_updates", {{"install", install.string()}, {"built", "QOR Zarore 1.2.0"}});
        // An error answer is returned whole, so a failed expectation prints the error text instead
        // of a parse failure.
        if (!answer.starts_with("ok ")) return answer;
        // The "rebuild" field is dumped as JSON. A found version comes back quoted, e.g.
        // "\"1.4.0\"", and no offer comes back as "null".
        return Json::parse(answer.substr(3))["rebuild"].dump();
    }
};

}  // namespace

TEST(StoreWork, OnlyAFolderNamedAsItsVersionIsGameCode) {
    struct Case {
        const char* name;
        std::string folder;
        std::string version;
        std::string offer;
    };
    // Only the first case has a folder name equal to its release.toml version. In every other case
    // either the name carries a suffix or prefix, or the version is written as v1.4.0, so no
    // rebuild is offered.
    const Case cases[] = {
        {"the installed version", "1.4.0", "1.4.0", "\"1.4.0\""},
        {"a copy cut short", "1.4.0.copy", "1.4.0", "null"},
        {"a killed download's unpack", "1.4.0.unpack", "1.4.0", "null"},
        {"a zip chosen by the player, unpacked", "file.unpack", "1.4.0", "null"},
        {"a name that reads as the version", "v1.4.0", "1.4.0", "null"},
        {"a version written otherwise than the name", "1.4.0", "v1.4.0", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per case keeps one case's folder from being found by the next.
        StoreScene scene;
        // Only a release.toml is written, which is all check_updates needs to treat the folder as
        // a version.
        write_file(scene.store / c.folder / "release.toml", release_toml(c.version));
        EXPECT_EQ(scene.rebuild_offer(), c.offer);
    }
}

TEST(StoreWork, LeftoversOfAVersionGoBeforeItsNextDownloadOrInstall) {
    struct Case {
        const char* name;
        std::function<std::string(StoreScene&)> run;
        Paths installed;
    };
    const Case cases[] = {
        {"a download",
         [](StoreScene& s) {
             return s.call("download_game_update", s.game_request(s.zip("game.zip", "1.2.3"), "1.2.3"));
         },
         {"1.2.3", "1.2.3/notes.md", "1.2.3/release.toml", "1.2.3/src", "1.2.3/src/main.py"}},
        {"an install from a zip",
         [](StoreScene& s) { return s.install_file(s.zip("game.zip", "1.2.3")); },
         {"1.2.3", "1.2.3/release.toml", "1.2.3/src", "1.2.3/src/main.py"}},
        {"an install from a folder",
         [](StoreScene& s) {
             write_file(s.files / "code" / "release.toml", release_toml("1.2.3"));
             return s.install_file(s.files / "code");
         },
         {"1.2.3", "1.2.3/release.toml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        // The 1.2.3 leftovers cover every work name a run can leave: a copy, an unpack and a
        // partial download.
        write_file(scene.store / "1.2.3.copy" / "release.toml", release_toml("1.2.3"));
        write_file(scene.store / "1.2.3.unpack" / "release.toml", release_toml("1.2.3"));
        write_file(scene.store / "1.2.3.zip.part", "partial");
        // A leftover of another version, which must survive work on 1.2.3.
        write_file(scene.store / "1.2.4.copy" / "release.toml", release_toml("1.2.4"));
        EXPECT_EQ(c.run(scene), "ok \"1.2.3\"");
        Paths expected = c.installed;
        // The expected tree is the new version's files plus the 1.2.4 leftover. Any surviving
        // 1.2.3 leftover, or a lost 1.2.4.copy, makes the lists differ.
        expected.insert(expected.end(), {"1.2.4.copy", "1.2.4.copy/release.toml"});
        EXPECT_EQ(tree(scene.store), expected);
    }
}

TEST(StoreWork, AChosenSourceThatOverlapsTheStoreIsRefusedBeforeAnythingIsTouched) {
    const std::string refusal =
        "err That is part of this install's game code (builder/game in the install folder) or holds it. "
        "Choose a game zip file or folder from elsewhere.";
    struct Case {
        const char* name;
        std::function<fs::path(StoreScene&)> chosen;
        std::optional<std::string> answer = std::nullopt;  // the refusal above when none
    };
    const Case cases[] = {
        {"a leftover copy in the store", [](StoreScene& s) { return s.store / "1.2.3.copy"; }},
        {"the installed game code", [](StoreScene& s) { return s.store / "1.2.3"; }},
        {"the store itself", [](StoreScene& s) { return s.store; }},
        {"the install folder, which holds the store", [](StoreScene& s) { return s.install; }},
        {"the root folder", [](StoreScene&) { return fs::path("/"); }},
        {"a link to the store",
         [](StoreScene& s) {
             // The links are made under files so the chosen path itself lies outside the store;
             // only its target lies inside.
             fs::create_directories(s.files);
             fs::create_directory_symlink(s.store, s.files / "link");
             return s.files / "link";
         }},
        {"a link to a leftover copy",
         [](StoreScene& s) {
             fs::create_directories(s.files);
             fs::create_directory_symlink(s.store / "1.2.3.copy", s.files / "link");
             return s.files / "link";
         }},
        {"a folder whose game code one folder down is a link into the store",
         [](StoreScene& s) {
             // outer holds no release.toml of its own, so game code is looked for one folder down.
             // There it finds inner, which resolves into the store.
             fs::create_directories(s.files / "outer");
             fs::create_directory_symlink(s.store / "1.2.3.copy", s.files / "outer" / "inner");
             return s.files / "outer";
         }},
        {"a zip in the store",
         [](StoreScene& s) {
             EXPECT_TRUE(make_zip(s.store / "game.zip", {{"release.toml", release_toml("1.2.3")}}));
             return s.store / "game.zip";
         }},
        // The game code of a zip is what the zip holds.
        {"a zip whose game code one folder down is a link into the store",
         [](StoreScene& s) {
             // A "link:" entry stores a link inside the zip, pointing at the leftover copy.
             EXPECT_TRUE(make_zip(s.files / "game.zip", {{"link:inner", (s.store / "1.2.3.copy").string()}}));
             return s.files / "game.zip";
         },
         "err No game code there: no release.toml in it or one folder down."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        // The install folder gets its own release.toml so that choosing it would find game code at
        // its top. Its refusal then has to come from the overlap, not from finding nothing.
        write_file(scene.install / "release.toml", release_toml("1.2.3"));
        write_file(scene.store / "1.2.3" / "release.toml", release_toml("1.2.3"));
        // The installed version and the leftover copy carry different main.py text. An install or
        // a leftover sweep that ran before the refusal would change one of them.
        write_file(scene.store / "1.2.3" / "src" / "main.py", "installed");
        write_file(scene.store / "1.2.3.copy" / "release.toml", release_toml("1.2.3"));
        write_file(scene.store / "1.2.3.copy" / "src" / "main.py", "left over");
        // The case's links or zip are made before `before` is taken, so they are part of the tree
        // that must stay the same.
        const fs::path chosen = c.chosen(scene);
        const Paths before = tree(scene.install);
        EXPECT_EQ(scene.install_file(chosen), c.answer.value_or(refusal));
        // The whole install tree is compared, so even a new work folder made and then removed in a
        // different shape would show.
        EXPECT_EQ(tree(scene.install), before);
        EXPECT_EQ(read_file(scene.store / "1.2.3" / "src" / "main.py"), "installed");
        EXPECT_EQ(read_file(scene.store / "1.2.3.copy" / "src" / "main.py"), "left over");
    }
}

TEST(StoreWork, AReleaseTomlLinkIsInstalledAsTheFileRead) {
    StoreScene scene;
    const fs::path code = scene.files / "code";
    write_file(scene.files / "elsewhere" / "release.toml", release_toml("1.2.3"));
    write_file(code / "src" / "main.py", "code");
    // The chosen folder's release.toml is a link to a file outside that folder.
    fs::create_symlink(scene.files / "elsewhere" / "release.toml", code / "release.toml");
    EXPECT_EQ(scene.install_file(code), "ok \"1.2.3\"");
    const fs::path installed = scene.store / "1.2.3" / "release.toml";
    // symlink_status is not used here, but is_symlink looks at the path itself. The store must
    // hold a real file with the text that was read, not the link.
    EXPECT_FALSE(fs::is_symlink(installed));
    EXPECT_EQ(read_file(installed), release_toml("1.2.3"));
    // The folder was named from the version read through the link, so check_updates offers 1.2.3.
    EXPECT_EQ(scene.rebuild_offer(), "\"1.2.3\"");
    // Only the store's copy may change; the player's folder keeps its link.
    EXPECT_TRUE(fs::is_symlink(code / "release.toml")) << "the chosen folder was changed";
}

TEST(StoreWork, DownloadsNeverWriteThroughWhatStandsAtAWorkName) {
    enum class Planted { LinkToAFile, DanglingLink, Folder };
    struct Case {
        const char* name;
        bool launcher;
        std::string work_name;
        Planted planted;
    };
    const Case cases[] = {
        {"a link to a file at the game's part name", false, "1.2.3.zip.part", Planted::LinkToAFile},
        {"a link to nothing at the game's part name", false, "1.2.3.zip.part", Planted::DanglingLink},
        {"a folder at the game's part name", false, "1.2.3.zip.part", Planted::Folder},
        {"a link at the game's unpack name", false, "1.2.3.unpack", Planted::LinkToAFile},
        {"a link to a file at the installer's part name", true, "QOR-Zarore-Launcher-1.7.0-setup.exe.part",
         Planted::LinkToAFile},
        {"a link to nothing at the installer's part name", true, "QOR-Zarore-Launcher-1.7.0-setup.exe.part",
         Planted::DanglingLink},
        {"a link at the installer's name", true, "QOR-Zarore-Launcher-1.7.0-setup.exe", Planted::LinkToAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        // Installer work names live in the downloads folder and game work names in the store.
        const fs::path work = (c.launcher ? scene.downloads : scene.store) / c.work_name;
        // The dangling link's target, which must still not exist afterwards: nothing may be
        // created through the link.
        const fs::path nowhere = scene.dir / "planted.txt";
        fs::create_directories(work.parent_path());
        switch (c.planted) {
            case Planted::LinkToAFile: fs::create_symlink(scene.victim, work); break;
            case Planted::DanglingLink: fs::create_symlink(nowhere, work); break;
            // A folder with a file in it sits at the part name, so the download must put it aside
            // rather than write into it.
            case Planted::Folder: write_file(work / "inside.txt", "x"); break;
        }
        if (c.launcher) {
            const fs::path installer = scene.files / "setup.sh";
            // The installer is a tiny shell script; its bytes only have to arrive and match the
            // digest.
            write_file(installer, "#!/bin/sh\nexit 0\n");
            EXPECT_EQ(scene.call("download_launcher_update", scene.launcher_request(installer)), "ok null");
            // Only the final installer name is left: the planted .part and any link at the final
            // name have been replaced, not written through.
            EXPECT_EQ(tree(scene.downloads), Paths{"QOR-Zarore-Launcher-1.7.0-setup.exe"});
            const fs::path checked = scene.downloads / "QOR-Zarore-Launcher-1.7.0-setup.exe";
            // symlink_status does not follow links, so a link left at the checked name would fail
            // here even if its target held the right bytes.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(checked)));
            EXPECT_EQ(read_file(checked), read_file(installer));
        } else {
            const fs::path zip = scene.zip("game.zip", "1.2.3");
            EXPECT_EQ(scene.call("download_game_update", scene.game_request(zip, "1.2.3")), "ok \"1.2.3\"");
            // The planted part or unpack entry is gone and only the installed version remains.
            EXPECT_EQ(tree(scene.store),
                      (Paths{"1.2.3", "1.2.3/notes.md", "1.2.3/release.toml", "1.2.3/src", "1.2.3/src/main.py"}));
        }
        EXPECT_EQ(read_file(scene.victim), "keep me");
        // A download that wrote through the dangling link would have made this file.
        EXPECT_TRUE(gone(nowhere));
    }
}

namespace {

// A command run on a thread of its own, through the dispatcher.
std::future<std::string> call_aside(StoreScene& scene, std::string command, Json args) {
    // The scene is captured by reference, so the returned future must finish before the scene is
    // destroyed. std::async's future waits in its destructor.
    return std::async(std::launch::async, [&scene, command = std::move(command), args = std::move(args)] {
        return scene.call(command, args);
    });
}

}  // namespace

TEST(StoreWork, WorkOnAVersionThatIsDownloadingIsRefused) {
    const std::string downloading = "err This update is already downloading.";
    struct Case {
        const char* name;
        bool launcher;
        // The request made while the first download runs, and its answer.
        std::function<std::string(StoreScene&, const std::string& held)> second;
        std::string answer;
    };
    const Case cases[] = {
        {"a second game download", false,
         [](StoreScene& s, const std::string& held) {
             // The zip path only feeds the digest. The URL is the held source, so this request
             // names the same version 1.2.3 while the first still runs.
             Json request = s.game_request(s.files / "game.zip", "1.2.3");
             request["url"] = held;
             return s.call("download_game_update", request);
         },
         downloading},
        {"an install from a file of that version", false,
         [](StoreScene& s, const std::string&) {
             write_file(s.files / "code" / "release.toml", release_toml("1.2.3"));
             return s.install_file(s.files / "code");
         },
         downloading},
        {"an install from a file of another version", false,
         [](StoreScene& s, const std::string&) {
             // Version 1.2.4 is not the one downloading, so this install goes through while the
             // download of 1.2.3 is held.
             write_file(s.files / "code" / "release.toml", release_toml("1.2.4"));
             return s.install_file(s.files / "code");
         },
         "ok \"1.2.4\""},
        {"a second launcher download", true,
         [](StoreScene& s, const std::string& held) {
             Json request = s.launcher_request(s.files / "setup.sh");
             request["url"] = held;
             return s.call("download_launcher_update", request);
         },
         downloading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        const fs::path file = c.launcher ? scene.files / "setup.sh" : scene.zip("game.zip", "1.2.3");
        // The launcher case needs its installer written; the game case's zip was made by
        // scene.zip.
        if (c.launcher) write_file(file, "#!/bin/sh\nexit 0\n");
        const Json first_request = c.launcher ? scene.launcher_request(file) : scene.game_request(file, "1.2.3");
        const std::string command = c.launcher ? "download_launcher_update" : "download_game_update";
        // Declared before the source, so the source is fed (and both calls
        // can end) before the test waits for them, however it ends.
        std::future<std::string> first, second;
        // The held source answers a download only once feed is called, which keeps the first
        // download running as long as the test needs.
        HeldSource source(scene.files / "held");
        Json held_request = first_request;
        held_request["url"] = source.address();
        first = call_aside(scene, command, held_request);
        // Waits until the first download has opened the source, so it holds its version before the
        // second request is made; ASSERT ends the case if it never does.
        ASSERT_TRUE(source.read_by_a_download());
        // The second request runs on its own thread, so one that wrongly waits for the first
        // download cannot hang the test.
        second = std::async(std::launch::async, [&] { return c.second(scene, source.address()); });
        // Readiness is taken before the source is fed. A second request that only answered once
        // the first ended would not be ready within 30 seconds.
        const bool answered = second.wait_for(30s) == std::future_status::ready;
        // Feeding the real file's bytes lets the first download finish with a matching digest.
        source.feed(read_file(file));
        EXPECT_TRUE(answered) << "the second request waited for the first download";
        EXPECT_EQ(second.get(), c.answer);
        EXPECT_EQ(first.get(), c.launcher ? "ok null" : "ok \"1.2.3\"");
        // Once the first has ended, the version is free again.
        EXPECT_EQ(scene.call(command, first_request), c.launcher ? "ok null" : "ok \"1.2.3\"");
    }
}

TEST(StoreWork, AFailedDownloadFreesItsVersion) {
    StoreScene scene;
    const fs::path zip = scene.zip("game.zip", "1.2.3");
    // 64 'f' characters have the length of a hex sha256 but are not this zip's digest, so the
    // download fails at the check.
    const std::string wrong(64, 'f');
    EXPECT_EQ(scene.call("download_game_update", scene.game_request(zip, "1.2.3", wrong)),
              "err The download isn't the file GitHub lists for this update. Try again later.");
    // The same version downloads at once afterwards: the failed download did not keep it marked as
    // downloading.
    EXPECT_EQ(scene.call("download_game_update", scene.game_request(zip, "1.2.3")), "ok \"1.2.3\"");
}

TEST(StoreWork, ADownloadThatCannotBeWrittenAnswersTheSystemsText) {
    // 65536 bytes, below every file sent here; the ASSERT_GT below keeps that true.
    const rlim_t limit = 65536;
    const std::string large(100000, 'x');
    for (bool launcher : {false, true}) {
        SCOPED_TRACE(launcher ? "the launcher's installer" : "game code");
        StoreScene scene;
        const fs::path file = launcher ? scene.files / "setup.sh" : scene.zip("game.zip", "1.2.3", large);
        // The launcher script is padded with a comment line of 100000 x's so it passes the limit
        // and still runs as a script.
        if (launcher) write_file(file, "#!/bin/sh\nexit 0\n# " + large + "\n");
        // The file on disk, not only the text put in it, has to pass the limit, or no write would
        // fail.
        ASSERT_GT(fs::file_size(file), limit);
        const Json request = launcher ? scene.launcher_request(file) : scene.game_request(file, "1.2.3");
        std::string answer;
        {
            // The limit holds only within this block, so the checks below can read and list files
            // again.
            FileSizeLimit full_disk(limit);
            answer = scene.call(launcher ? "download_launcher_update" : "download_game_update", request);
        }
        // The system's own error text is passed through as the answer.
        EXPECT_EQ(answer, "err File too large (os error 27)");
        // A failed write leaves no part file and no version folder behind.
        EXPECT_EQ(tree(launcher ? scene.downloads : scene.store), Paths{});
    }
}

// A chosen zip unpacked onto a full disk: the unpack is told so by a
// failed write, or ended by the file-size limit's signal when it does not
// ignore it (as the launcher does not).
TEST(StoreWork, AChosenZipThatCannotBeUnpackedAnswersTheSystemsText) {
    const rlim_t limit = 65536;
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "ended by the signal" : "a failed write");
        StoreScene scene;
        const fs::path zip = scene.zip("game.zip", "1.2.3", std::string(100000, 'x'));
        std::string answer;
        if (signalled) {
            platform::ChildSpec spec;
            // prlimit sets the limit on a separate qor-invoke process, so a signal that ends it
            // cannot end the test. Its printed answer is taken from stdout.
            spec.program = "/usr/bin/prlimit";
            spec.args = {"--fsize=" + std::to_string(limit), (fs::path(QOR_BINARY_DIR) / "qor-invoke").string(),
                         "install_game_file", Json{{"install", scene.install.string()}, {"path", zip.string()}}.dump()};
            answer = run_tool(spec).out;
            // The tool prints its answer followed by a newline; it is trimmed to compare with the
            // dispatcher's form.
            if (answer.ends_with('\n')) answer.pop_back();
        } else {
            // In the process itself the limit only makes writes fail, as the existing comment on
            // this test explains.
            FileSizeLimit full_disk(limit);
            answer = scene.install_file(zip);
        }
        EXPECT_EQ(answer, "err File too large (os error 27)");
        // Either way the partial unpack is cleared out of the store.
        EXPECT_EQ(tree(scene.store), Paths{});
    }
}

TEST(StoreWork, AWorkNameReplacedWhileTheTransferRunsIsNotTakenIn) {
    for (bool launcher : {false, true}) {
        SCOPED_TRACE(launcher ? "the launcher's installer" : "game code");
        StoreScene scene;
        const fs::path file = launcher ? scene.files / "setup.sh" : scene.zip("game.zip", "1.2.3");
        if (launcher) write_file(file, "#!/bin/sh\nexit 0\n");
        Json request = launcher ? scene.launcher_request(file) : scene.game_request(file, "1.2.3");
        const fs::path part =
            launcher ? scene.downloads / "QOR-Zarore-Launcher-1.7.0-setup.exe.part" : scene.store / "1.2.3.zip.part";
        std::future<std::string> download;  // before the source: see WorkOnAVersionThatIsDownloadingIsRefused
        HeldSource source(scene.files / "held");
        request["url"] = source.address();
        download = call_aside(scene, launcher ? "download_launcher_update" : "download_game_update", request);
        // The download has opened the source, so its part file name is taken before anything is
        // planted.
        ASSERT_TRUE(source.read_by_a_download());
        std::error_code ec;
        // The part may not exist yet, or may already; the error_code covers both. The parent is
        // made in case the folder does not exist yet.
        fs::remove(part, ec);
        fs::create_directories(part.parent_path());
        // A link to the victim now stands at the part name the download is writing.
        fs::create_symlink(scene.victim, part);
        source.feed(read_file(file));
        // The download notices its part file was replaced and refuses to take it in.
        EXPECT_EQ(download.get(), "err The download was changed on disk while it ran. Try again.");
        EXPECT_EQ(read_file(scene.victim), "keep me");
        // Both the part name and the final name are empty afterwards, so the planted link was
        // removed rather than moved into place.
        EXPECT_TRUE(gone(part));
        EXPECT_TRUE(gone(launcher ? scene.downloads / "QOR-Zarore-Launcher-1.7.0-setup.exe" : scene.store / "1.2.3"));
    }
}

namespace {

// qor-invoke running one command in a process group of its own, which the
// test stops and continues; ended with its group however the test ends.
class WatchedInvoke {
public:
    WatchedInvoke(std::string command, const Json& args) {
        platform::ChildSpec spec;
        spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
        spec.args = {std::move(command), args.dump()};
        spec.out = platform::Stream::Pipe;
        // An own process group lets the destructor end the invoke together with anything it
        // started.
        spec.own_group = true;
        auto started = platform::spawn_child(spec);
        EXPECT_TRUE(started.has_value()) << started.error();
        // Only a started child is kept; the destructor skips a pid that is not positive.
        if (started) child_ = *started;
    }
    ~WatchedInvoke() {
        if (child_.pid <= 0) return;
        // The group is ended first, then the pipes are closed, then the child is reaped, so no
        // process or pipe outlives the test.
        platform::end_process_group(child_.pid);
        platform::close_child_pipes(child_);
        platform::wait_child(child_);
    }
    // Copies are deleted because each copy's destructor would end and reap the same process.
    WatchedInvoke(const WatchedInvoke&) = delete;
    WatchedInvoke& operator=(const WatchedInvoke&) = delete;

    // The bytes its own threads have read so far, from files and pipes (the
    // programs it started and waited for are not counted).
    std::uint64_t bytes_read() const {
        std::uint64_t read = 0;
        for (const fs::path& thread : threads()) {
            // Each thread's io file lists "name: value" pairs. Only rchar is summed, which counts
            // the bytes passed through that thread's reads.
            std::istringstream io(read_file(thread / "io"));
            std::string name;
            std::uint64_t value = 0;
            while (io >> name >> value)
                if (name == "rchar:") read += value;
        }
        return read;
    }
    // Waits, without sleeping, until it has read at least `bytes`.
    bool has_read(std::uint64_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // This polls without sleeping and gives up once kPatience has passed.
        while (bytes_read() < bytes)
            if (std::chrono::steady_clock::now() > deadline) return false;
        return true;
    }
    // Stops it and waits until every thread of it has stopped.
    bool stop() {
        ::kill(child_.pid, SIGSTOP);
        // SIGSTOP is sent to the pid only. The wait then checks each thread's state until all show
        // 'T' or 't'.
        return wait_until([&] { return all_threads_stopped(); }, kPatience);
    }
    void resume() { ::kill(child_.pid, SIGCONT); }
    // Its answer ("ok <json>" or "err <text>") once it has ended.
    std::string answer() {
        std::string out;
        char buffer[4096];
        pollfd wait{child_.out_fd, POLLIN, 0};
        // Each poll waits up to kPatience. Reading ends when no data comes in that time, or at end
        // of file or a read error.
        while (::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) > 0) {
            const ssize_t got = ::read(child_.out_fd, buffer, sizeof buffer);
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        // Only the first line is the answer; with no newline the whole output is returned.
        return out.substr(0, out.find('\n'));
    }

private:
    std::vector<fs::path> threads() const {
        std::vector<fs::path> found;
        std::error_code ec;
        // A failed listing ends the loop and yields an empty list.
        for (fs::directory_iterator it("/proc/" + std::to_string(child_.pid) + "/task", ec), end; !ec && it != end;
             it.increment(ec))
            found.push_back(it->path());
        return found;
    }
    bool all_threads_stopped() const {
        const auto all = threads();
        // An empty list counts as not stopped, so a process that has gone never passes as stopped.
        return !all.empty() && std::all_of(all.begin(), all.end(), [](const fs::path& thread) {
            const char state = process_state(std::stoi(thread.filename().string()));
            return state == 'T' || state == 't';
        });
    }
    platform::ChildProcess child_;
};

// A zip of game code 1.2.3 whose src/main.py says `mark`, padded with a
// stored entry of `padding` bytes.
fs::path game_zip(const fs::path& path, std::string_view mark, std::size_t padding) {
    platform::ChildSpec spec;
    spec.program = "python3";
    // zipfile stores entries without compression by default, so the padding of zero bytes makes
    // the zip itself large.
    spec.args = {"-c",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    z.writestr('release.toml', 'version = \"1.2.3\"\\n')\n"
                 "    z.writestr('src/main.py', sys.argv[2])\n"
                 "    z.writestr('padding.bin', bytes(int(sys.argv[3])))\n",
                 path.string(), std::string(mark), std::to_string(padding)};
    fs::create_directories(path.parent_path());
    // A failed python run is reported here; the path is returned all the same.
    EXPECT_EQ(run_tool(spec, kPatience).exit_code, 0);
    return path;
}

}  // namespace

TEST(StoreWork, AZipRenamedOverThePartFileIsNeverInstalled) {
    // The moment is told by the bytes the launcher has read since curl
    // opened the source: the transfer's N, then N again for the digest of
    // the same bytes, 2 MiB at a time. The download is stopped there while
    // the other zip is renamed over the part file. Long enough for its
    // digest to be caught running; a try that misses the moment is made again.
    constexpr std::size_t kPadding = 48 << 20;
    // 2 << 20 is 2 MiB, the size the digest reads at a time, per the comment above. kPadding, 48
    // << 20, is 48 MiB.
    constexpr std::uint64_t kDigestRead = 2 << 20;
    constexpr int kTries = 5;
    struct Case {
        const char* name;
        // With `before` counted when the source was opened, the transfer ends at before + size,
        // and the digest ends at before + 2 * size.
        std::optional<std::uint64_t> past_transfer;  // bytes read past the transfer; none: before its end
        bool digest_running;  // the moment holds only when the digest had not read everything
    };
    TempDir made;
    // The zip that is checked and must be the only one installed. The other zip, with no padding,
    // is the one renamed over the part file.
    const fs::path checked = game_zip(made / "checked.zip", "checked", kPadding);
    const fs::path other = game_zip(made / "other.zip", "other", 0);
    const std::string checked_bytes = read_file(checked);
    const std::uint64_t size = checked_bytes.size();
    const Case cases[] = {
        {"while the transfer runs", std::nullopt, false},
        {"once the transfer is in", 0, false},
        {"while the digest is taken", kDigestRead, true},
        {"once the digest is taken", size, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool caught = false;
        for (int attempt = 1; attempt <= kTries && !caught; ++attempt) {
            SCOPED_TRACE("try " + std::to_string(attempt));
            StoreScene scene;
            const fs::path part = scene.store / "1.2.3.zip.part";
            auto rename_other_over_part = [&] {
                // The other zip is copied and then renamed, so the part name is replaced by a
                // different file rather than written into.
                fs::copy_file(other, scene.files / "other.zip");
                fs::rename(scene.files / "other.zip", part);
            };
            // The optional lets the invoke be built after the source yet destroyed after it, as
            // the cited test's comment explains.
            std::optional<WatchedInvoke> download;  // before the source: see WorkOnAVersionThatIsDownloadingIsRefused
            HeldSource source(scene.files / "held");
            Json request = scene.game_request(checked, "1.2.3");
            request["url"] = source.address();
            download.emplace("download_game_update", request);
            ASSERT_TRUE(source.read_by_a_download());
            // The count at which the transfer starts. Every moment below is measured from it.
            const std::uint64_t before = download->bytes_read();
            if (!c.past_transfer) {
                // Here the part file is replaced before any bytes arrive, so this case never has
                // to retry.
                rename_other_over_part();
                source.feed(checked_bytes);
                caught = true;
            } else {
                source.feed(checked_bytes);
                // Waits until the launcher has read the transfer's bytes plus the case's extra
                // count. For the digest case that is before + size + 2 MiB, one chunk into the
                // digest.
                ASSERT_TRUE(download->has_read(before + size + *c.past_transfer));
                ASSERT_TRUE(download->stop());
                // For the digest case, the try only counts if fewer than before + 2 * size bytes
                // were read at the stop, i.e. the digest had not finished. Otherwise another try
                // is made, up to kTries.
                caught = !c.digest_running || download->bytes_read() < before + 2 * size;
                rename_other_over_part();
                download->resume();
            }
            // The checked bytes installed, or the error; never the other zip.
            const std::string answer = download->answer();
            const fs::path installed = scene.store / "1.2.3";
            // An install is accepted only once the transfer had ended, and then it must hold the
            // checked zip's text and its full 48 MiB padding. In every other outcome, including
            // any success in the first case, only the error may come back.
            if (answer == "ok \"1.2.3\"" && c.past_transfer) {
                EXPECT_EQ(read_file(installed / "src" / "main.py"), "checked");
                EXPECT_EQ(fs::file_size(installed / "padding.bin"), kPadding);
            } else {
                EXPECT_EQ(answer, "err The download was changed on disk while it ran. Try again.");
                EXPECT_TRUE(gone(installed));
            }
        }
        // At most five tries are made per case; a digest case that never stops mid-digest fails
        // here.
        EXPECT_TRUE(caught) << "the download was never stopped at that moment";
    }
}

namespace {

// Asks for the checked installer's start, which must be refused as changed
// on disk: the installer (which writes `ran` when it runs) never starts.
void expect_installer_never_started(StoreScene& scene, const fs::path& ran) {
    const std::string answer = scene.call("run_launcher_update", Json::object());
    // If the start is wrongly accepted, the launcher is left to end itself, and the installer to
    // write `ran`, before the scene is destroyed.
    if (answer.starts_with("ok")) {
        // The launcher ends itself a moment after the start: let it, before the scene goes.
        wait_until([&] { return !scene.host.window_calls().empty(); }, kPatience);
        // The wait lets the started installer write `ran`, so the failure below can show what it
        // wrote.
        wait_until([&] { return fs::exists(ran); }, kPatience);
    }
    EXPECT_EQ(answer, "err The download was changed on disk while it ran. Try again.");
    EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
    // The refused start also uses up the checked installer, so a second start has nothing left to
    // run.
    EXPECT_EQ(scene.call("run_launcher_update", Json::object()), "err no checked installer");
}

}  // namespace

TEST(StoreWork, AnInstallerRenamedOverAfterItsCheckIsNeverStarted) {
    StoreScene scene;
    const fs::path ran = scene.dir / "ran.txt";
    const fs::path installer = scene.files / "setup.sh", other = scene.files / "other.sh";
    // Both scripts write to `ran`, so a start of either one leaves a file saying which ran.
    write_script(installer, "#!/bin/sh\necho checked > '" + ran.string() + "'\n");
    write_script(other, "#!/bin/sh\necho other > '" + ran.string() + "'\n");
    ASSERT_EQ(scene.call("download_launcher_update", scene.launcher_request(installer)), "ok null");
    // The checked name now holds a different file whose script writes "other".
    fs::rename(other, scene.downloads / "QOR-Zarore-Launcher-1.7.0-setup.exe");
    expect_installer_never_started(scene, ran);
}

// Bytes written into the checked installer itself (the same name, the same
// file) after its check: it is never started.
TEST(StoreWork, AnInstallerRewrittenInPlaceAfterItsCheckIsNeverStarted) {
    struct Case {
        const char* name;
        // Each rewrite gets the checked text and the `ran` path, and returns the new contents
        // written into the same file.
        std::string (*rewrite)(const std::string& checked, const fs::path& ran);
    };
    const Case cases[] = {
        {"other bytes of the same size",
         [](const std::string&, const fs::path& ran) { return "#!/bin/sh\necho altered > '" + ran.string() + "'\n"; }},
        {"the checked bytes and more after them",
         [](const std::string& checked, const fs::path& ran) {
             return checked + "echo more >> '" + ran.string() + "'\n";
         }},
        {"fewer bytes",
         [](const std::string&, const fs::path& ran) { return "#!/bin/sh\necho > '" + ran.string() + "'\n"; }},
    };
    auto inode_of = [](const fs::path& path) {
        struct stat info {};
        // lstat does not follow a link. A path that cannot be read gives 0.
        return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        const fs::path ran = scene.dir / "ran.txt";
        const fs::path installer = scene.files / "setup.sh";
        const std::string checked = "#!/bin/sh\necho checked > '" + ran.string() + "'\n";
        write_script(installer, checked);
        ASSERT_EQ(scene.call("download_launcher_update", scene.launcher_request(installer)), "ok null");
        const fs::path kept = scene.downloads / "QOR-Zarore-Launcher-1.7.0-setup.exe";
        const auto inode = inode_of(kept);
        // Truncating and writing through the same name keeps the file's inode, unlike a rename
        // over it.
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << c.rewrite(checked, ran);
        // The same inode proves the file was changed in place rather than replaced.
        ASSERT_EQ(inode_of(kept), inode) << "rewritten in place";
        expect_installer_never_started(scene, ran);
    }
}

TEST(StoreWork, AReleaseTomlLinkInAZipIsNoReleaseToml) {
    const std::string no_game_code = "err No game code there: no release.toml in it or one folder down.";
    struct Case {
        const char* name;
        bool download;
        std::string link;  // the link's name in the zip
        std::string answer;
    };
    const Case cases[] = {
        {"an install from a zip, at its top", false, "release.toml", no_game_code},
        {"an install from a zip, one folder down", false, "code/release.toml", no_game_code},
        {"a download", true, "release.toml", "err no release.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScene scene;
        // The version asked for, in a file outside the zip.
        const fs::path outside = scene.dir / "elsewhere" / "release.toml";
        write_file(outside, release_toml("1.2.3"));
        const fs::path zip = scene.files / "game.zip";
        // The parent of the link name places main.py beside it. An empty parent gives
        // "src/main.py"; "code" gives "code/src/main.py".
        const fs::path folder = fs::path(c.link).parent_path();
        ASSERT_TRUE(make_zip(zip, {{"link:" + c.link, outside.string()}, {(folder / "src/main.py").string(), "x"}}));
        const std::string answer =
            c.download ? scene.call("download_game_update", scene.game_request(zip, "1.2.3")) : scene.install_file(zip);
        EXPECT_EQ(answer, c.answer);
        // Neither path leaves anything in the store.
        EXPECT_EQ(tree(scene.store), Paths{});
        // The link's target is read back unchanged, so nothing was written through the link.
        EXPECT_EQ(read_file(outside), release_toml("1.2.3"));
    }
}
