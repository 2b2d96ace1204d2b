// Game-code downloads through the real curl from file:/// addresses under
// the test feed, installs from a zip or folder, and the launcher's installer.
#include "update/downloads.h"

#include <sys/stat.h>

#include "update/release_addresses.h"
#include "update_fixture.h"

using namespace qor;
using namespace qor::update;
using namespace qor::testing;

namespace {

const std::string kNotes = "## 1.2.3\nFaster loading.\n";

// An install, a folder of files to fetch, and the test feed switched on.
struct DownloadScene {
    TempDir dir;
    fs::path install = dir / "install";
    // Versions land here as one folder per version, which is why every test compares
    // tree(scene.store) against a list of paths under a version folder.
    fs::path store = install / "builder" / "game";
    fs::path files = dir / "files";
    ScopedEnv feed{"QOR_UPDATE_FEED", (dir / "feed.json").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};

    // EXPECT_TRUE only records a failure, so the path is still returned and the test goes on to
    // show what the download makes of a missing or broken zip.
    fs::path zip(std::string_view name, const std::vector<std::pair<std::string, std::string>>& entries) {
        fs::path path = files / name;
        EXPECT_TRUE(make_zip(path, entries)) << name;
        return path;
    }
    // A file under `files`; answers the path of its first folder (or of the file).
    fs::path file(const fs::path& name, std::string_view content) const {
        write_file(files / name, content);
        // Only the first part of `name` is kept: "code/inner/release.toml" answers files/code,
        // while "game.7z" answers files/game.7z itself.
        return files / *name.begin();
    }
    GameDownload request(const fs::path& zip, std::string_view version) const {
        return {install.string(), std::string(version), file_address(zip), sha256_of(zip), kNotes};
    }
};

// Folding success and error into one string lets EXPECT_EQ show the value or the message on
// failure.
std::string outcome(const std::expected<std::string, std::string>& answer) {
    return answer ? "ok " + *answer : "err " + answer.error();
}

std::string outcome(const std::expected<void, std::string>& answer) { return answer ? "ok" : "err " + answer.error(); }

using Paths = std::vector<std::string>;

}  // namespace

TEST(GameDownload, GoodZipIsCheckedUnpackedAndNoted) {
    DownloadScene scene;
    fs::path zip = scene.zip("game.zip", {{"release.toml", release_toml("1.2.3")}, {"src/main.py", "print()"}});
    // Left-overs of an earlier attempt are replaced.
    write_file(scene.store / "1.2.3.zip.part", "old part");
    // A stale unpack folder and an older copy of the same version; the expected tree below shows
    // that the part file, the unpack folder and old.txt are all gone afterwards.
    write_file(scene.store / "1.2.3.unpack" / "stale.txt", "stale");
    write_file(scene.store / "1.2.3" / "old.txt", "older copy");

    // The answer is the version installed, the same string the request carried.
    EXPECT_EQ(outcome(download_game_update(scene.request(zip, "1.2.3"))), "ok 1.2.3");
    EXPECT_EQ(tree(scene.store),
              (Paths{"1.2.3", "1.2.3/notes.md", "1.2.3/release.toml", "1.2.3/src", "1.2.3/src/main.py"}));
    EXPECT_EQ(read_file(scene.store / "1.2.3" / "notes.md"), kNotes);
}

TEST(GameDownload, DigestIsComparedIgnoringCase) {
    DownloadScene scene;
    fs::path zip = scene.zip("game.zip", {{"release.toml", release_toml("1.2.3")}});
    GameDownload request = scene.request(zip, "1.2.3");
    // Upper-casing only changes the hex letters, so the digest still names the same file.
    std::transform(request.sha256.begin(), request.sha256.end(), request.sha256.begin(), ::toupper);
    EXPECT_EQ(outcome(download_game_update(request)), "ok 1.2.3");

    // Whatever the first character was, it now differs: '0' becomes '1' and anything else becomes
    // '0', so the digest can no longer match.
    request.sha256[0] = request.sha256[0] == '0' ? '1' : '0';
    EXPECT_EQ(outcome(download_game_update(request)),
              "err The download isn't the file GitHub lists for this update. Try again later.");
    // The part file is gone; the copy installed before stays.
    EXPECT_EQ(tree(scene.store), (Paths{"1.2.3", "1.2.3/notes.md", "1.2.3/release.toml"}));
}

TEST(GameDownload, DownloadThatFailsLeavesNothing) {
    DownloadScene scene;
    // Sixty-four hex characters pass the digest-length check, so the error comes from the download
    // itself and not from the request checks.
    GameDownload request{scene.install.string(), "1.2.3", file_address(scene.files / "missing.zip"),
                         std::string(64, 'a'), ""};
    EXPECT_EQ(outcome(download_game_update(request)),
              "err The download didn't finish. Check your connection and try again.");
    // Not even the store folder is left behind.
    EXPECT_EQ(tree(scene.store), Paths{});
}

TEST(GameDownload, UnpackedReleaseMustBeTheVersionAskedFor) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string expected;
    };
    // The requested version must match release.toml exactly as written, so "v1.2.3" is refused
    // even though it reads as 1.2.3 elsewhere.
    const Case cases[] = {
        {"release.toml one folder down", {{"game/release.toml", release_toml("1.2.3")}}, "err no release.toml"},
        {"another version",
         {{"release.toml", release_toml("1.2.4")}},
         "err the download holds version 1.2.4, not 1.2.3"},
        {"the same version written otherwise",
         {{"release.toml", release_toml("v1.2.3")}},
         "err the download holds version v1.2.3, not 1.2.3"},
        {"a release needing a newer launcher",
         {{"release.toml", release_toml("1.2.3", "min_launcher = \"9.0.0\"\n")}},
         "err game update 1.2.3 needs launcher 9.0.0 or newer"},
        {"not a zip", {}, "err couldn't unpack the update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadScene scene;
        fs::path zip = scene.files / "game.zip";
        // An empty entry list is how a case asks for a file that is not a zip at all.
        if (c.entries.empty()) write_file(zip, "this is no zip");
        else zip = scene.zip("game.zip", c.entries);
        // An older copy of the same version survives every failure.
        write_file(scene.store / "1.2.3" / "release.toml", release_toml("1.2.3"));
        EXPECT_EQ(outcome(download_game_update(scene.request(zip, "1.2.3"))), c.expected);
        // Every failure leaves the store as it was before the call: the earlier copy and nothing
        // else.
        EXPECT_EQ(tree(scene.store), (Paths{"1.2.3", "1.2.3/release.toml"}));
    }
}

TEST(GameDownload, HostileZipWritesNothingOutsideTheStore) {
    // The process id makes the name unique, so runs of the test side by side cannot see each
    // other's file at the root.
    const std::string absolute = "/qor-update-test-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string expected;
    };
    // The first two entry lists would write outside the unpack folder (directly, or through a link
    // pointing three folders up), so the whole unpack is refused rather than partly kept.
    const Case cases[] = {
        {"a parent-folder entry",
         {{"release.toml", release_toml("1.2.3")}, {"../evil", "E"}},
         "err couldn't unpack the update"},
        {"a link out, then a file through it",
         {{"release.toml", release_toml("1.2.3")}, {"link:out", "../../.."}, {"out/escaped.txt", "E"}},
         "err couldn't unpack the update"},
        // The leading "/" is dropped: the file lands inside.
        {"an absolute entry", {{"release.toml", release_toml("1.2.3")}, {absolute, "ABS"}}, "ok 1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadScene scene;
        fs::path zip = scene.zip("game.zip", c.entries);
        // Outside the install the scene stays as it was.
        auto outside = [&] {
            Paths paths = tree(scene.dir.path());
            std::erase_if(paths, [](const std::string& path) { return path.starts_with("install"); });
            return paths;
        };
        const Paths before = outside();
        EXPECT_EQ(outcome(download_game_update(scene.request(zip, "1.2.3"))), c.expected);
        // Even the case that succeeds must not have written the absolute path at the root.
        EXPECT_FALSE(fs::exists(absolute));
        EXPECT_EQ(outside(), before);
    }
}

TEST(GameDownload, NotesAreNotWrittenThroughALinkInTheZip) {
    DownloadScene scene;
    write_file(scene.dir / "victim.txt", "keep me");
    // The zip brings its own notes.md as a link to a file outside the install, so writing the
    // notes by following that link would overwrite the victim.
    fs::path zip = scene.zip(
        "game.zip", {{"release.toml", release_toml("1.2.3")}, {"link:notes.md", (scene.dir / "victim.txt").string()}});
    EXPECT_EQ(outcome(download_game_update(scene.request(zip, "1.2.3"))), "ok 1.2.3");
    EXPECT_EQ(read_file(scene.dir / "victim.txt"), "keep me");
    // The link is replaced by a plain file holding the request's notes.
    EXPECT_FALSE(fs::is_symlink(scene.store / "1.2.3" / "notes.md"));
    EXPECT_EQ(read_file(scene.store / "1.2.3" / "notes.md"), kNotes);
}

TEST(GameDownload, RequestChecksComeBeforeAnyWork) {
    DownloadScene scene;
    fs::path zip = scene.zip("game.zip", {{"release.toml", release_toml("1.2.3")}});
    const GameDownload good = scene.request(zip, "1.2.3");
    // Copies the good request and applies one change, so every case differs from `good` in a
    // single field.
    auto changed = [&](auto change) {
        GameDownload request = good;
        change(request);
        return request;
    };
    struct Case {
        const char* name;
        GameDownload request;
    };
    const Case cases[] = {
        {"one dot", changed([](GameDownload& r) { r.version = "1.2"; })},
        {"four pieces", changed([](GameDownload& r) { r.version = "1.2.3.4"; })},
        {"a letter", changed([](GameDownload& r) { r.version = "1.2.x"; })},
        {"a leading v", changed([](GameDownload& r) { r.version = "v1.2.3"; })},
        {"blanks", changed([](GameDownload& r) { r.version = " 1.2.3"; })},
        {"an empty piece", changed([](GameDownload& r) { r.version = "1..3"; })},
        {"a piece past 32 bits", changed([](GameDownload& r) { r.version = "1.2.4294967296"; })},
        {"a path in the version", changed([](GameDownload& r) { r.version = "../../x"; })},
        {"a short digest", changed([](GameDownload& r) { r.sha256.pop_back(); })},
        {"a long digest", changed([](GameDownload& r) { r.sha256 += "0"; })},
        {"an address on another host", changed([](GameDownload& r) { r.url = "https://example.org/game.zip"; })},
        {"a local address with a host", changed([&zip](GameDownload& r) { r.url = "file://host" + zip.string(); })},
        {"the release address of another version",
         changed([](GameDownload& r) { r.url = release_download_address("v1.2.4", "qorrecomp-game-1.2.4.zip"); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(download_game_update(c.request)), "err not a game update");
    }
    // Without the test feed a local address is refused too.
    {
        // Unsetting the variable for this block only; the last call below runs with the feed back.
        ScopedEnv no_feed("QOR_UPDATE_FEED", std::nullopt);
        EXPECT_EQ(outcome(download_game_update(good)), "err not a game update");
    }
    // No refusal got as far as creating the install folder.
    EXPECT_FALSE(fs::exists(scene.install));
    // The same request now succeeds, so the refusal above came from the missing feed alone.
    EXPECT_EQ(outcome(download_game_update(good)), "ok 1.2.3");
}

TEST(GameFileInstall, FromZipsAndFolders) {
    struct Case {
        const char* name;
        // Builds the chosen file or folder inside the scene and returns its path.
        std::function<fs::path(DownloadScene&)> chosen;
        std::string expected;
    };
    const Case cases[] = {
        {"a .ZIP",
         [](DownloadScene& s) {
             return s.zip("GAME.ZIP", {{"release.toml", release_toml("1.2.3")}});
         },
         "ok 1.2.3"},
        {"a zip with release.toml one folder down",
         [](DownloadScene& s) {
             // A release.toml one folder down is found when the top level has none, here next to a
             // readme.
             return s.zip("game.zip", {{"readme.txt", "r"}, {"qor-1.2.3/release.toml", release_toml("1.2.3")}});
         },
         "ok 1.2.3"},
        {"a folder", [](DownloadScene& s) { return s.file("code/release.toml", release_toml("1.2.3")); }, "ok 1.2.3"},
        {"a folder with the code one folder down",
         [](DownloadScene& s) {
             // The top-level folder has no release.toml, so the search goes one level into inner/;
             // both calls answer files/code.
             s.file("code/a-file", "x");
             return s.file("code/inner/release.toml", release_toml("1.2.3"));
         },
         "ok 1.2.3"},
        {"a .7z", [](DownloadScene& s) { return s.file("game.7z", "7z"); },
         "err Choose a game zip file or the folder it unpacks to."},
        {"a missing path", [](DownloadScene& s) { return s.files / "missing.zip"; },
         "err Choose a game zip file or the folder it unpacks to."},
        {"a named pipe called .zip",
         [](DownloadScene& s) {
             fs::create_directories(s.files);
             ::mkfifo((s.files / "pipe.zip").c_str(), 0600);
             return s.files / "pipe.zip";
         },
         "err Choose a game zip file or the folder it unpacks to."},
        {"a zip that is none", [](DownloadScene& s) { return s.file("bad.zip", "no zip"); },
         "err couldn't unpack that zip"},
        {"a zip with an entry outside",
         [](DownloadScene& s) {
             // Unlike a download, a chosen zip with an escaping entry reports "couldn't unpack
             // that zip".
             return s.zip("evil.zip", {{"release.toml", release_toml("1.2.3")}, {"../evil", "E"}});
         },
         "err couldn't unpack that zip"},
        {"a folder without game code",
         [](DownloadScene& s) { return s.file("code/inner/deeper/release.toml", release_toml("1.2.3")); },
         "err No game code there: no release.toml in it or one folder down."},
        {"a version that is not x.y.z",
         [](DownloadScene& s) { return s.file("code/release.toml", release_toml("1.2")); },
         "err the game code's version \"1.2\" isn't a version number"},
        {"a release needing a newer launcher",
         [](DownloadScene& s) { return s.file("code/release.toml", release_toml("1.2.3", "protocol = 3\n")); },
         "err game update 1.2.3 needs launcher 0.0.0 or newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadScene scene;
        Running idle;
        fs::path chosen = c.chosen(scene);
        EXPECT_EQ(outcome(install_game_file(idle, scene.install.string(), chosen)), c.expected);
        Paths expected_store;
        // Only successes expect the store to hold the version folder; every failure leaves it
        // empty.
        if (c.expected.starts_with("ok")) expected_store = {"1.2.3", "1.2.3/release.toml"};
        EXPECT_EQ(tree(scene.store), expected_store);
        // The "../evil" entry, resolved from under files, would land here if it escaped.
        EXPECT_FALSE(fs::exists(scene.dir / "evil"));
    }
}

TEST(GameFileInstall, FolderIsCopiedWithoutItsLinksAndLeftAsItWas) {
    DownloadScene scene;
    const fs::path code = scene.files / "code";
    write_file(code / "release.toml", release_toml("1.2.3"));
    write_file(code / "src" / "a.py", "a");
    write_file(scene.dir / "secret.txt", "outside");
    // The links, one to a file and one to a folder outside the code, and the pipe are all missing
    // from the installed copy in the expected tree.
    fs::create_symlink(scene.dir / "secret.txt", code / "link-to-file");
    fs::create_symlink(scene.dir.path(), code / "src" / "link-to-folder");
    ASSERT_EQ(::mkfifo((code / "pipe").c_str(), 0600), 0);
    // An older copy of the same version whose extra file must not survive the install.
    write_file(scene.store / "1.2.3" / "old.txt", "replaced");
    const Paths source = tree(code);

    Running idle;
    EXPECT_EQ(outcome(install_game_file(idle, scene.install.string(), code)), "ok 1.2.3");
    EXPECT_EQ(tree(scene.store), (Paths{"1.2.3", "1.2.3/release.toml", "1.2.3/src", "1.2.3/src/a.py"}));
    // Installing from a folder copies it and leaves the source tree exactly as it was.
    EXPECT_EQ(tree(code), source);
}

TEST(GameFileInstall, Refusals) {
    DownloadScene scene;
    fs::path zip = scene.zip("game.zip", {{"release.toml", release_toml("1.2.3")}});
    Running building;
    // While `busy` is set, nothing is installed and the message asks the user to wait for the
    // build.
    building.busy = true;
    EXPECT_EQ(outcome(install_game_file(building, scene.install.string(), zip)),
              "err A build is running. Install the game file when it has finished.");
    Running idle;
    // An install path of only blanks counts as no install folder.
    EXPECT_EQ(outcome(install_game_file(idle, " \t", zip)), "err No install folder.");
    EXPECT_FALSE(fs::exists(scene.install));
}

namespace {

// A stand-in for the launcher's installer that notes its arguments.
struct InstallerScene : DownloadScene {
    fs::path ran = dir / "ran.txt";
    fs::path installer = files / "setup.sh";
    // The name under the cache folder where a verified installer is expected to be kept.
    fs::path checked = dir / "cache" / "QOR Zarore" / "QOR-Zarore-Launcher-1.7.0-setup.exe";

    InstallerScene() { write_file(installer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ran.string() + "'\n"); }
    LauncherDownload request() const { return {"1.7.0", file_address(installer), sha256_of(installer)}; }
};

}  // namespace

TEST(LauncherUpdate, DownloadedCheckedAndStartedOnce) {
    InstallerScene scene;
    Running idle;
    ASSERT_EQ(outcome(download_launcher_update(idle, scene.request())), "ok");
    // After a good download the cache folder holds just the checked installer.
    EXPECT_EQ(tree(scene.dir / "cache" / "QOR Zarore"), Paths{scene.checked.filename().string()});

    // The end callback runs only after run_launcher_update has returned, so what it records lives
    // in shared atomics that outlive this call's locals.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto started = std::chrono::steady_clock::now();
    auto end_time = std::make_shared<std::atomic<long long>>(0);
    EXPECT_EQ(outcome(run_launcher_update([ended, end_time, started] {
                  *end_time =
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
                  *ended = true;
              })),
              "ok");
    // Returning "ok" means the installer was started, not that the launcher has ended.
    EXPECT_FALSE(*ended);
    ASSERT_TRUE(wait_until([&] { return fs::exists(scene.ran) && read_file(scene.ran).ends_with("/R\n"); }, kPatience));
    // The installer receives exactly three arguments, in this order.
    EXPECT_EQ(read_file(scene.ran), "/P\n/UPDATE\n/R\n");
    ASSERT_TRUE(wait_until([&] { return ended->load(); }, kPatience));
    // The launcher is ended no sooner than 300 ms after the call.
    EXPECT_GE(end_time->load(), 300);

    // A checked installer is started once; a second run finds none.
    EXPECT_EQ(outcome(run_launcher_update([] {})), "err no checked installer");
}

TEST(LauncherUpdate, FailedStartUsesTheInstallerUp) {
    InstallerScene scene;
    Running idle;
    ASSERT_EQ(outcome(download_launcher_update(idle, scene.request())), "ok");
    // With the checked file gone, starting must fail, and the end callback must never be called.
    fs::remove(scene.checked);
    auto first = run_launcher_update([] { ADD_FAILURE() << "the launcher must not end"; });
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("couldn't start the installer: ")) << first.error();
    // The failed start uses the installer up, just as a successful one does.
    EXPECT_EQ(outcome(run_launcher_update([] {})), "err no checked installer");
}

TEST(LauncherUpdate, RefusalsAndFailedChecks) {
    InstallerScene scene;
    const LauncherDownload good = scene.request();
    Running building;
    building.busy = true;
    EXPECT_EQ(outcome(download_launcher_update(building, good)),
              "err A build is running. Update the launcher when it has finished.");

    Running idle;
    auto changed = [&](auto change) {
        LauncherDownload request = good;
        change(request);
        return request;
    };
    // Each spoils one field of a good request; all get the same refusal.
    const std::pair<const char*, LauncherDownload> refused[] = {
        {"no version", changed([](LauncherDownload& r) { r.version = "1.7"; })},
        {"a short digest", changed([](LauncherDownload& r) { r.sha256.pop_back(); })},
        {"another host", changed([](LauncherDownload& r) { r.url = "https://example.org/setup.exe"; })},
        {"the release address of another version", changed([](LauncherDownload& r) {
             r.url = release_download_address("launcher-v1.7.1", "QOR-Zarore-Launcher-1.7.1-setup.exe");
         })},
    };
    for (const auto& [name, request] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outcome(download_launcher_update(idle, request)), "err not a launcher update");
    }
    {
        ScopedEnv no_feed("QOR_UPDATE_FEED", std::nullopt);
        EXPECT_EQ(outcome(download_launcher_update(idle, good)), "err not a launcher update");
    }
    // None of the refusals created the cache folder.
    EXPECT_FALSE(fs::exists(scene.dir / "cache"));

    // A version written otherwise is read as the version: "v1.7.0" is 1.7.0.
    LauncherDownload wrong = changed([](LauncherDownload& r) {
        r.version = "v1.7.0";
        // The version passes the checks, so only the all-'f' digest makes this download fail.
        r.sha256 = std::string(64, 'f');
    });
    EXPECT_EQ(outcome(download_launcher_update(idle, wrong)),
              "err The download isn't the file GitHub lists for this launcher. Try again later.");
    // The mismatching file is removed, leaving the cache folder empty and nothing to run.
    EXPECT_EQ(tree(scene.dir / "cache" / "QOR Zarore"), Paths{});
    EXPECT_EQ(outcome(run_launcher_update([] {})), "err no checked installer");
}
