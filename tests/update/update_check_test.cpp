// The update check over release lists given as test feeds, the news of the
// game code in use, and which addresses count as release pages.
#include "update/update_check.h"

#include "update/release_addresses.h"
#include "update_fixture.h"

using namespace qor;
using namespace qor::update;
using namespace qor::testing;

namespace {

using ListJson = nlohmann::json;

// A 64-character hex digest, the length of a SHA-256 hex string. The cases cut it to 63 or 62
// characters to get digests that must be refused.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The same digest in upper case. A game offer keeps it exactly as listed, while launcher_asset
// lower-cases it back to kDigest.
const std::string kUpperDigest = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// The download address that a game offer is expected to carry. It is built from the version so the
// listed asset and the expected offer always agree.
std::string game_url(std::string_view version) {
    return "https://example.org/qorrecomp-game-" + std::string(version) + ".zip";
}

// A game release in the list's shape: a tag of "v" plus the version and one zip asset named for
// that version. Cases pass an empty digest where only the notes are under test.
ListJson game_release(const std::string& version, const std::string& digest = "sha256:" + kDigest,
                      const std::string& body = "") {
    return {{"tag_name", "v" + version},
            {"html_url", "https://example.org/v" + version},
            {"body", body},
            {"assets",
             {{{"name", "qorrecomp-game-" + version + ".zip"},
               {"digest", digest},
               {"browser_download_url", game_url(version)},
               {"size", 1000}}}}};
}

// A launcher release whose page lies under releases_page_prefix(), so its offer passes the
// release-page check. With with_installer false the assets stay an empty array, which is how the
// installer-less case is built.
ListJson launcher_release(const std::string& version, const std::string& body = "", bool with_installer = true,
                          const std::string& digest = "sha256:" + kDigest) {
    ListJson release = {{"tag_name", "launcher-v" + version},
                        {"html_url", releases_page_prefix() + "tag/launcher-v" + version},
                        {"body", body},
                        {"assets", ListJson::array()}};
    if (with_installer)
        release["assets"].push_back({{"name", "QOR-Zarore-Launcher-" + version + "-setup.exe"},
                                     {"digest", digest},
                                     {"browser_download_url", "https://example.org/setup-" + version},
                                     {"size", 2000}});
    return release;
}

// Takes the release by value, so each case edits its own copy. Cases use it to set draft or
// prerelease flags, or to give a field a value of the wrong type.
ListJson with(ListJson release, const std::string& key, ListJson value) {
    release[key] = std::move(value);
    return release;
}

// The offer expected for game_release(version): the same url and size 1000. The sha256 here is the
// bare digest, without the "sha256:" prefix the list carries.
GameUpdate game_offer(const std::string& version, const std::string& sha256 = kDigest, const std::string& notes = "") {
    return GameUpdate{version, game_url(version), sha256, 1000, notes};
}

// The offer expected for launcher_release(version) with its installer: its page, the installer
// address, kDigest and size 2000.
LauncherUpdate launcher_offer(const std::string& version, const std::string& notes = "") {
    return LauncherUpdate{version, releases_page_prefix() + "tag/launcher-v" + version,
                          notes,   "https://example.org/setup-" + version,
                          kDigest, 2000,
                          true};
}

// Builds an answer with offline false. The rebuild and its notes describe newer code found on disk
// that has not been built yet.
UpdateCheck offers(std::optional<GameUpdate> game, std::optional<LauncherUpdate> launcher = std::nullopt,
                   std::optional<std::string> rebuild = std::nullopt, std::string rebuild_notes = "") {
    return UpdateCheck{std::move(game), std::move(launcher), std::move(rebuild), std::move(rebuild_notes), false};
}

// An install beside the launcher's own game code, with a release list as the test feed.
struct UpdateScene {
    // Declared first because own, install and data are initialised from it, and members are
    // initialised in declaration order.
    TempDir dir;
    fs::path own = dir / "builder" / "src";
    fs::path install = dir / "install";
    // Points XDG_DATA_HOME into the temporary folder. The release cache at data/"QOR
    // Zarore"/releases.json (see GameNews) is then read from here and never from the real user's
    // data.
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    // Stays empty until list() is called or a case sets it, so QOR_UPDATE_FEED is only set once a
    // feed has been chosen.
    std::optional<ScopedEnv> feed;

    // The release.toml in own gives the version of the launcher's own game code, and the cases
    // compare against it.
    explicit UpdateScene(std::string_view own_version) { write_file(own / "release.toml", release_toml(own_version)); }
    // Game code in the install's store.
    fs::path stored(std::string_view version, std::optional<std::string_view> notes = std::nullopt) {
        fs::path folder = install / "builder" / "game" / version;
        write_file(folder / "release.toml", release_toml(version));
        // With no notes, no notes.md is written at all. That differs from a blank notes.md, which
        // the cases treat separately.
        if (notes) write_file(folder / "notes.md", *notes);
        return folder;
    }
    void list(const ListJson& releases) {
        write_file(dir / "feed.json", releases.dump());
        // emplace first destroys any earlier ScopedEnv, so a second call moves the variable to the
        // new file.
        feed.emplace("QOR_UPDATE_FEED", (dir / "feed.json").string());
    }
    UpdateCheck check(std::string_view built) { return check_updates(install, built, false, own); }
};

// Results are compared as dumped JSON, so field values and key order are both checked, and a
// failure prints both strings.
std::string shown(const UpdateCheck& check) { return to_json(check).dump(); }

}  // namespace

TEST(UpdateCheck, OffersFromReleaseLists) {
    struct Case {
        const char* name;
        std::string own_version;  // the launcher's own game code
        std::optional<std::string> stored;  // newer game code in the install's store
        std::optional<std::string> stored_notes;  // its notes.md
        std::string built;  // the built game's version line
        std::optional<ListJson> list;  // none: the list cannot be had
        UpdateCheck expected;
    };
    // Worked rules: a digest of "sha256:sha256:"+kDigest gives kDigest; a 63-digit digest drops
    // 1.4.0 and falls back to 1.3.0; own version "dev" makes even 0.0.1 newer; a launcher release
    // of 1.6.2 gives no offer, while 1.7.0 over 1.6.9 does; a list that is an object, wrongly
    // typed elements, and tags such as "V9.0.0" or "launcher-9.0.0" give nothing.
    const Case cases[] = {
        {"a newer game-code release",
         "1.2.0",
         {},
         {},
         "QOR Zarore 1.2.0",
         ListJson{game_release("1.2.0"), game_release("1.3.0", "sha256:" + kDigest, "new")},
         offers(game_offer("1.3.0", kDigest, "new"))},
        {"newer code on disk waits for a build, with its notes.md", "1.2.0", "1.3.0", "local notes", "QOR Zarore 1.2.0",
         ListJson{game_release("1.3.0", "sha256:" + kDigest, "listed notes")}, offers({}, {}, "1.3.0", "local notes")},
        {"a rebuild without notes.md takes the first non-draft release's notes",
         "1.2.0",
         "1.3.0",
         {},
         "QOR Zarore 1.2.0",
         ListJson{with(game_release("1.3.0", "", "draft notes"), "draft", true),
                  with(game_release("1.3.0", "", "listed notes"), "prerelease", true)},
         offers({}, {}, "1.3.0", "listed notes")},
        {"a rebuild whose notes.md is blank", "1.2.0", "1.3.0", " \n\t", "QOR Zarore 1.2.0",
         ListJson{game_release("1.3.0", "sha256:" + kDigest, "listed notes")}, offers({}, {}, "1.3.0", "listed notes")},
        {"a newer release replaces the rebuild", "1.2.0", "1.3.0", "local notes", "QOR Zarore 1.2.0",
         ListJson{game_release("1.3.0"), game_release("1.4.0")}, offers(game_offer("1.4.0"))},
        {"a digest of 63 digits is skipped, an older good release offered",
         "1.2.0",
         {},
         {},
         "",
         ListJson{game_release("1.4.0", "sha256:" + kDigest.substr(1)), game_release("1.3.0")},
         offers(game_offer("1.3.0"))},
        {"a digest without its prefix is taken unchanged",
         "1.2.0",
         {},
         {},
         "",
         ListJson{game_release("1.4.0", kUpperDigest)},
         offers(game_offer("1.4.0", kUpperDigest))},
        {"every leading prefix is removed",
         "1.2.0",
         {},
         {},
         "",
         ListJson{game_release("1.4.0", "sha256:sha256:" + kDigest)},
         offers(game_offer("1.4.0"))},
        {"among equal versions the first listed wins",
         "1.2.0",
         {},
         {},
         "",
         ListJson{game_release("1.3.0", "sha256:" + kDigest, "first"),
                  game_release("1.3.0", "sha256:" + kDigest, "second")},
         offers(game_offer("1.3.0", kDigest, "first"))},
        {"a release without the zip named for its version",
         "1.2.0",
         {},
         {},
         "",
         ListJson{with(game_release("1.3.0"), "tag_name", "v1.4.0")},
         offers({})},
        {"the code's version unparsable: any release is newer",
         "dev",
         {},
         {},
         "QOR Zarore 1.0.0",
         ListJson{game_release("0.0.1")},
         offers(game_offer("0.0.1"))},
        {"a launcher release without its installer",
         "1.2.0",
         {},
         {},
         "",
         ListJson{launcher_release("1.7.0", "notes", false)},
         offers({}, LauncherUpdate{"1.7.0", releases_page_prefix() + "tag/launcher-v1.7.0", "notes", "", "", 0, true})},
        {"a launcher digest is lower-cased; one without its prefix is no installer",
         "1.2.0",
         {},
         {},
         "",
         ListJson{launcher_release("1.8.0", "", true, kDigest),
                  launcher_release("1.7.0", "", true, "sha256:" + kUpperDigest)},
         offers({}, LauncherUpdate{"1.8.0", releases_page_prefix() + "tag/launcher-v1.8.0", "", "", "", 0, true})},
        {"the launcher's own version is no offer",
         "1.2.0",
         {},
         {},
         "",
         ListJson{launcher_release("1.6.2")},
         offers({})},
        {"two launcher releases of one version: the first listed",
         "1.2.0",
         {},
         {},
         "",
         ListJson{launcher_release("1.7.0", "first"), launcher_release("1.7.0", "second"), launcher_release("1.6.9")},
         offers({}, launcher_offer("1.7.0", "first"))},
        {"prereleases and drafts are never offered",
         "1.2.0",
         {},
         {},
         "",
         ListJson{with(launcher_release("9.9.9"), "prerelease", true), with(launcher_release("9.9.8"), "draft", true),
                  with(game_release("9.9.9"), "prerelease", true), launcher_release("1.7.0")},
         offers({}, launcher_offer("1.7.0"))},
        {"no list: offline, the rebuild still reported",
         "1.2.0",
         "1.3.0",
         "local notes",
         "QOR Zarore 1.2.0",
         {},
         UpdateCheck{{}, {}, "1.3.0", "local notes", true}},
        {"an empty built version: no rebuild", "1.2.0", "1.3.0", "local notes", "", ListJson::array(), offers({})},
        {"a built game as new as the code: no rebuild", "1.2.0", "1.3.0", "local notes", "QOR Zarore 1.3.0",
         ListJson::array(), offers({})},
        {"a list that is an object holds no releases",
         "1.2.0",
         {},
         {},
         "",
         ListJson{{"message", "Not Found"}, {"tag_name", "v9.0.0"}},
         offers({})},
        {"elements and fields of the wrong types are skipped",
         "1.2.0",
         {},
         {},
         "",
         ListJson{nullptr, 5, "v9.0.0", ListJson::array(), ListJson{{"tag_name", 9}},
                  with(game_release("9.0.0"), "assets", ListJson{{"name", "qorrecomp-game-9.0.0.zip"}}),
                  with(game_release("9.1.0"), "draft", "true"),
                  with(with(launcher_release("9.0.0"), "body", 5), "html_url", nullptr)},
         offers(game_offer("9.1.0"),
                LauncherUpdate{"9.0.0", "", "", "https://example.org/setup-9.0.0", kDigest, 2000, true})},
        {"tags with other prefixes",
         "1.2.0",
         {},
         {},
         "",
         ListJson{with(game_release("9.0.0"), "tag_name", "V9.0.0"), with(game_release("9.0.0"), "tag_name", " v9.0.0"),
                  with(launcher_release("9.0.0"), "tag_name", "Launcher-v9.0.0"),
                  with(launcher_release("9.0.0"), "tag_name", "launcher-9.0.0")},
         offers({})},
    };
    // A fresh scene for each case, so no files or environment variables carry over from one case
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScene scene(c.own_version);
        if (c.stored) scene.stored(*c.stored, c.stored_notes);
        if (c.list) scene.list(*c.list);
        else scene.feed.emplace("QOR_UPDATE_FEED", (scene.dir / "missing.json").string());
        EXPECT_EQ(shown(scene.check(c.built)), shown(c.expected));
    }
}

TEST(UpdateCheck, WithoutOwnGameCode) {
    TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    {
        // No builder and no test feed: the empty answer at once, not offline.
        ScopedEnv feed("QOR_UPDATE_FEED", std::nullopt);
        // The empty answer here has offline false, even though an endpoint is passed.
        EXPECT_EQ(shown(check_updates(dir / "install", "QOR Zarore 1.0.0", true, std::nullopt,
                                      ReleaseEndpoint{"http://127.0.0.1:9", 10})),
                  shown(UpdateCheck{}));
    }
    // With a feed the launcher is still offered, never game code.
    write_file(dir / "feed.json", ListJson{game_release("9.0.0"), launcher_release("1.7.0")}.dump());
    // Set only after the inner scope has ended and restored the variable there.
    ScopedEnv feed("QOR_UPDATE_FEED", (dir / "feed.json").string());
    // Own game code is absent, so release 9.0.0 of the game is not offered while launcher 1.7.0
    // is.
    EXPECT_EQ(shown(check_updates(dir / "install", "QOR Zarore 1.0.0", false, std::nullopt)),
              shown(offers({}, launcher_offer("1.7.0"))));
}

TEST(UpdateCheck, JsonKeysInRecordOrder) {
    // Every field is filled, so every key shows up in the dump with a value.
    UpdateCheck check{game_offer("1.3.0"), launcher_offer("1.7.0"), "1.3.0", "n", true};
    EXPECT_EQ(shown(check),
              R"({"game":{"version":"1.3.0","url":")" + game_url("1.3.0") + R"(","sha256":")" + kDigest +
                  R"(","size":1000,"notes":""},"launcher":{"version":"1.7.0","page":")" + releases_page_prefix() +
                  R"(tag/launcher-v1.7.0","notes":"","url":"https://example.org/setup-1.7.0","sha256":")" + kDigest +
                  R"(","size":2000,"portable":true},"rebuild":"1.3.0","rebuild_notes":"n","offline":true})");
    // A default answer dumps its optional fields as null and its notes as an empty string.
    EXPECT_EQ(shown(UpdateCheck{}),
              R"({"game":null,"launcher":null,"rebuild":null,"rebuild_notes":"","offline":false})");
}

TEST(UpdateCheck, ReleaseNotes) {
    const ListJson list{
        with(game_release("1.0.0", "", "draft"), "draft", true),
        with(game_release("1.0.0", "", "pre"), "prerelease", true),
        game_release("1.0.0", "", "later"),
        game_release("2.0.0", "", "  "),
        game_release("2.0.0", "", "after a blank one"),
        with(game_release("3.0.0", "", "x"), "body", 5),
    };
    // The draft is skipped and the prerelease is the first remaining match, so its notes "pre" win
    // over "later".
    EXPECT_EQ(release_notes(list, "1.0.0"), "pre");
    // The first non-draft match for 2.0.0 has a blank body, and the answer is nullopt rather than
    // the later release's notes.
    EXPECT_EQ(release_notes(list, "2.0.0"), std::nullopt);
    // A body that is not a string gives no notes.
    EXPECT_EQ(release_notes(list, "3.0.0"), std::nullopt);
    // A version of "1.0" does not match the tag "v1.0.0".
    EXPECT_EQ(release_notes(list, "1.0"), std::nullopt);
    // A list that is an object, not an array, gives no notes.
    EXPECT_EQ(release_notes(ListJson{{"tag_name", "v1.0.0"}, {"body", "x"}}, "1.0.0"), std::nullopt);
    // Notes are returned as written, with their surrounding spaces kept.
    EXPECT_EQ(release_notes(ListJson{game_release("1.0.0", "", " keep ")}, "1.0.0"), " keep ");
}

TEST(UpdateCheck, LauncherAsset) {
    const buildrun::Version v170{1, 7, 0};
    auto asset = launcher_asset(launcher_release("1.7.0", "", true, "sha256:" + kUpperDigest), v170);
    ASSERT_TRUE(asset);
    // The "sha256:" prefix is removed and the upper-case digest is lower-cased to kDigest.
    EXPECT_EQ(asset->sha256, kDigest);
    EXPECT_EQ(asset->size, 2000u);
    struct Case {
        const char* name;
        ListJson release;
    };
    ListJson no_url = launcher_release("1.7.0");
    no_url["assets"][0]["browser_download_url"] = nullptr;
    ListJson negative = launcher_release("1.7.0");
    negative["assets"][0]["size"] = -1;
    // A negative size is not refused; it becomes 0.
    EXPECT_EQ(launcher_asset(negative, v170)->size, 0u);
    // Each of these makes launcher_asset return nothing: a 62-digit digest, a digest without its
    // prefix, an address that is not a string, an installer named for another version, and assets
    // that are not an array.
    const Case refused[] = {
        {"a short digest", launcher_release("1.7.0", "", true, "sha256:" + kDigest.substr(2))},
        {"no prefix", launcher_release("1.7.0", "", true, kDigest)},
        {"an address that is not text", no_url},
        {"another version's installer", launcher_release("1.7.1")},
        {"no assets", with(launcher_release("1.7.0"), "assets", "none")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(launcher_asset(c.release, v170));
    }
}

TEST(GameNews, NotesOfTheGameCodeInUse) {
    UpdateScene scene("1.2.0");
    // Without own game code there is no news.
    EXPECT_EQ(game_news(std::nullopt, scene.install), std::nullopt);
    // Neither notes.md nor a cache.
    EXPECT_EQ(game_news(scene.own, scene.install), std::nullopt);

    // The cache is read whatever its age and whatever the feed says.
    const fs::path cache = scene.dir / "data" / "QOR Zarore" / "releases.json";
    write_file(cache, ListJson{{"at", 5}, {"releases", {game_release("1.2.0", "", "cached notes")}}}.dump());
    scene.list(ListJson{game_release("1.2.0", "", "feed notes")});
    using News = std::optional<std::pair<std::string, std::string>>;
    // The cached notes win over the feed's notes.
    EXPECT_EQ(game_news(scene.own, scene.install), News({"1.2.0", "cached notes"}));

    write_file(scene.own / "notes.md", "own notes\n");
    // A notes.md beside the own code wins over the cache, and its trailing newline is kept.
    EXPECT_EQ(game_news(scene.own, scene.install), News({"1.2.0", "own notes\n"}));

    // Newer code in the store is the code in use.
    scene.stored("1.3.0", "stored notes");
    EXPECT_EQ(game_news(scene.own, scene.install), News({"1.3.0", "stored notes"}));
    scene.stored("1.4.0", "\n");
    // The newest stored code is 1.4.0, its notes.md holds only a newline, and the cache has no
    // 1.4.0 release, so the answer is nullopt.
    EXPECT_EQ(game_news(scene.own, scene.install), std::nullopt);

    // Broken caches: text that is not JSON, an object without "releases", and a bare array not
    // wrapped in an object. Each gives nullopt.
    for (const char* broken : {"not JSON", R"({"at":5})", R"([{"tag_name":"v1.4.0","body":"x"}])"}) {
        SCOPED_TRACE(broken);
        write_file(cache, broken);
        EXPECT_EQ(game_news(scene.own, scene.install), std::nullopt);
    }
}

TEST(ReleasePage, OnlyTheProjectsReleasePages) {
    const std::string prefix = releases_page_prefix();
    // The prefix is built from repository(), so pages of any other repository fail to match.
    EXPECT_EQ(prefix, "https://github.com/" + std::string(repository()) + "/releases/");
    // Only the prefix itself or a plain path below it is allowed. Query strings, spaces, quotes,
    // pipes, other repositories, the prefix embedded in another address, the prefix without its
    // trailing slash, and an empty string are all refused.
    const std::pair<std::string, bool> cases[] = {
        {prefix + "tag/launcher-v1.7.0", true},
        {prefix, true},
        {prefix + "tag/launcher-v1.7.0?a=1&b=2", false},
        {prefix + "tag/a b", false},
        {prefix + "tag/\"x", false},
        {prefix + "tag/x|y", false},
        {"https://github.com/someone/else/releases/tag/launcher-v1.7.0", false},
        {"https://evil.example/" + prefix, false},
        {prefix.substr(0, prefix.size() - 1), false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(is_release_page(url), allowed);
        // A refused address is never opened, and it fails with the same fixed message.
        if (!allowed) {
            auto opened = open_release_page(url);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), "not a release page");
        }
    }
}
