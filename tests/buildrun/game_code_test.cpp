// Versions, release.toml, and which game code a build uses.
#include <gtest/gtest.h>

#include "buildrun/game_code.h"
#include "test_support.h"

using namespace qor;
using namespace qor::buildrun;
using namespace qor::testing;

namespace {

// "none" stands in for a missing version so each case compares plain strings.
std::string shown(const std::optional<Version>& version) { return version ? version_text(*version) : "none"; }

// "a.a.a…": a key of that many dotted parts.
std::string dotted_key(size_t parts) {
    std::string key = "a";
    // The loop starts at 1 because the first part is already in the key. For example, parts = 3
    // gives "a.a.a", and 0 or 1 gives "a".
    for (size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

// The version line, a newline, and any further lines. With nothing more the file is just the
// version line.
std::string release(std::string_view version_line, std::string_view more = "") {
    return std::string(version_line) + "\n" + std::string(more);
}

// The listing order of a store's folders, as the launcher sees it.
std::vector<std::string> listed_names(const fs::path& folder) {
    // Names come in directory_iterator's order, which the standard leaves unspecified. Tests
    // therefore compare against this listing rather than assume an order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// The cases pin the parser's rules. Leading v's and a '+' are dropped. Surrounding whitespace,
// including no-break and ideographic spaces, is ignored. Parts after the third are dropped and
// leading zeros vanish. Each part must fit 32 bits, so 4294967295 (2^32 − 1) passes and 4294967296
// fails. Fewer than three parts, a suffix on the third, a signed part or an uppercase V give none.
TEST(Versions, ParseVersion) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.3", "1.2.3"},
        {"v1.2.3", "1.2.3"},
        {"vv1.2.3", "1.2.3"},
        {"+1.2.3", "1.2.3"},
        {"  1 . 2 .3\t\n", "1.2.3"},
        {"\u00a01.2.3\u3000", "1.2.3"},
        {"1.2.3.4", "1.2.3"},
        {"1.2.3.x", "1.2.3"},
        {"4294967295.0.1", "4294967295.0.1"},
        {"010.02.0", "10.2.0"},
        {"1.2", "none"},
        {"1.2.", "none"},
        {"1.2.x", "none"},
        {"1.2.3-rc1", "none"},
        {"1.-2.3", "none"},
        {"1.+.3", "none"},
        {"1.++2.3", "none"},
        {"4294967296.0.0", "none"},
        {"V1.2.3", "none"},
        {"", "none"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(parse_version(text)), expected);
    }
}

TEST(Versions, OrderIsByNumbers) {
    // Comparing by numbers puts 1.10.0 above 1.9.9, where comparing as text would not. Equal
    // numbers compare equal whatever the prefix.
    EXPECT_GT(*parse_version("1.10.0"), *parse_version("1.9.9"));
    EXPECT_GT(*parse_version("2.0.0"), *parse_version("1.99.99"));
    EXPECT_EQ(*parse_version("v1.0.0"), *parse_version("1.0.0"));
    // 1.6.2 is the launcher version the min_launcher cases below are measured against.
    EXPECT_EQ(version_text(launcher_version()), "1.6.2");
}

// The version must follow the exact words "QOR Zarore", in that case and separated by any
// whitespace. A "v" before the version is accepted, and trailing text is ignored.
TEST(Versions, VersionAfterTheGamesName) {
    const std::pair<std::string, std::string> cases[] = {
        {"QOR Zarore 1.0.2", "1.0.2"},
        {"QOR\tZarore\n v1.4.0 (built today)", "1.4.0"},
        {"QOR\u2003Zarore\u00a01.0.2", "1.0.2"},
        {"QOR Zarore dev Zarore 1.0.0", "none"},
        {"QOR zarore 1.0.2", "none"},
        {"QOR Zarore", "none"},
        {"Zarore: 1.0.2", "none"},
        {"", "none"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(version_after_derira(text)), expected);
    }
}

// A usable file returns its version exactly as written, spaces and "v" included. In these cases
// protocol 3 is refused even when min_launcher (1.0.0) is below 1.6.2. The message names
// min_launcher, or 0.0.0 when it is absent. A min_launcher above 1.6.2 is refused, while one that
// does not parse or is no string is ignored. A non-UTF-8 file counts as no file.
TEST(ReleaseToml, VersionOrTheReasonItCannotBeUsed) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string answer;  // "ok <version>" or "err <text>"
    };
    const Case cases[] = {
        {"a plain release", release("version = \"1.0.2\""), "ok 1.0.2"},
        {"the version as written", release("version = \" v1.0.2 \""), "ok  v1.0.2 "},
        {"protocol 2", release("version = \"1.1.0\"", "protocol = 2"), "ok 1.1.0"},
        {"a negative protocol", release("version = \"1.1.0\"", "protocol = -4"), "ok 1.1.0"},
        {"a protocol that is not an integer", release("version = \"1.1.0\"", "protocol = 3.5"), "ok 1.1.0"},
        {"protocol 3 without min_launcher", release("version = \"2.0.0\"", "protocol = 3"),
         "err game update 2.0.0 needs launcher 0.0.0 or newer"},
        {"protocol 3 with min_launcher", release("version = \"2.0.0\"", "protocol = 3\nmin_launcher = \"1.0.0\""),
         "err game update 2.0.0 needs launcher 1.0.0 or newer"},
        {"min_launcher this launcher", release("version = \"1.2.0\"", "min_launcher = \"1.6.2\""), "ok 1.2.0"},
        {"min_launcher newer", release("version = \"1.2.0\"", "min_launcher = \"v1.6.3\""),
         "err game update 1.2.0 needs launcher 1.6.3 or newer"},
        {"min_launcher not a version", release("version = \"1.2.0\"", "min_launcher = \"soon\""), "ok 1.2.0"},
        {"min_launcher not a string", release("version = \"1.2.0\"", "min_launcher = 99"), "ok 1.2.0"},
        {"version a number", release("version = 102"), "err release.toml: no version"},
        {"no version", release("protocol = 1"), "err release.toml: no version"},
        {"no file", std::nullopt, "err no release.toml"},
        {"not UTF-8", std::string("version = \"1.0.0\"\n# \xff\n"), "err no release.toml"},
        // The reader recurses per dotted part: a hostile key must not take the launcher down.
        {"a key of 200000 dotted parts", release("version = \"1.0.0\"", dotted_key(200000) + " = 1"),
         "err release.toml: too many dotted key parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so a file left by one case cannot leak into the next.
        TempDir dir;
        if (c.file) write_file(dir / "release.toml", *c.file);
        auto answer = release_toml_version(dir.path());
        EXPECT_EQ(answer ? "ok " + *answer : "err " + answer.error(), c.answer);
    }
    // A syntax error yields an error prefixed "release.toml: " that differs from the
    // missing-version message.
    TempDir broken;
    write_file(broken / "release.toml", "version = \n");
    auto answer = release_toml_version(broken.path());
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("release.toml: ")) << answer.error();
    EXPECT_NE(answer.error(), "release.toml: no version");
}

// A store folder wins only when its release is usable, its version is strictly newer, and the
// folder name reads the same as that version. When the own release.toml is unusable, a trimmed
// VERSION file stands in. An own version that is absent or unparsable loses to any parsable store
// release.
TEST(PickGameCode, TheNewestUsableReleaseWins) {
    struct Store {
        std::string name;
        std::string release_toml;  // empty: no release.toml
    };
    struct Case {
        const char* name;
        std::string own_release;  // empty: none
        std::string own_version_file;  // empty: none
        std::vector<Store> store;
        std::string chosen;  // "src" or the store folder's name
        std::string version;
    };
    const Case cases[] = {
        {"no store", release("version = \"1.0.0\""), "", {}, "src", "1.0.0"},
        {"a newer release in the store",
         release("version = \"1.0.0\""),
         "",
         {{"1.1.0", release("version = \"1.1.0\"")}},
         "1.1.0",
         "1.1.0"},
        {"an equal version keeps the launcher's own",
         release("version = \"1.1.0\""),
         "",
         {{"1.1.0", release("version = \"v1.1.0\"")}},
         "src",
         "1.1.0"},
        {"an older one is not used",
         release("version = \"1.1.0\""),
         "",
         {{"1.0.9", release("version = \"1.0.9\"")}},
         "src",
         "1.1.0"},
        {"a release that needs a newer launcher is skipped",
         release("version = \"1.0.0\""),
         "",
         {{"9.0.0", release("version = \"9.0.0\"", "min_launcher = \"9.0.0\"")}},
         "src",
         "1.0.0"},
        {"a folder named otherwise than its version is no game code",
         release("version = \"1.0.0\""),
         "",
         {{"1.2.3.copy", release("version = \"1.2.3\"")}, {"1.2.4", release("version = \"v1.2.4\"")}, {"9.9.9", ""}},
         "src",
         "1.0.0"},
        {"files in the store are skipped",
         release("version = \"1.0.0\""),
         "",
         {{"2.0.0.zip.part", "!file"}},
         "src",
         "1.0.0"},
        {"VERSION when the own release.toml cannot be used",
         release("version = \"2.0.0\"", "protocol = 3"),
         " 1.5.0 \n",
         {{"1.4.0", release("version = \"1.4.0\"")}},
         "src",
         "1.5.0"},
        {"no version at all: any parsable one replaces it",
         "",
         "",
         {{"0.0.1", release("version = \"0.0.1\"")}},
         "0.0.1",
         "0.0.1"},
        {"an unparsable own version is replaced",
         "",
         "dev build\n",
         {{"0.1.0", release("version = \"0.1.0\"")}},
         "0.1.0",
         "0.1.0"},
        {"a store release whose version does not parse",
         release("version = \"1.0.0\""),
         "",
         {{"x", release("version = \"next\"")}},
         "src",
         "1.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path src = dir / "src", install = dir / "install";
        fs::create_directories(src);
        if (!c.own_release.empty()) write_file(src / "release.toml", c.own_release);
        if (!c.own_version_file.empty()) write_file(src / "VERSION", c.own_version_file);
        for (const Store& s : c.store) {
            // Store folders sit under install/builder/game. "!file" makes a plain file there, and
            // an empty text makes a folder without release.toml.
            const fs::path place = install / "builder" / "game" / s.name;
            if (s.release_toml == "!file") write_file(place, "bytes");
            else if (s.release_toml.empty()) fs::create_directories(place);
            else write_file(place / "release.toml", s.release_toml);
        }
        GameCode picked = pick_game_code(src, install);
        // The folder must be the source folder itself or the named store folder under the install.
        EXPECT_EQ(picked.folder, c.chosen == "src" ? src : install / "builder" / "game" / c.chosen);
        EXPECT_EQ(picked.version, c.version);
    }
}

TEST(PickGameCode, AmongEqualVersionsTheFirstListedWins) {
    TempDir dir;
    const fs::path store = dir / "install" / "builder" / "game";
    // All three names parse to 1.5.0, with "01" losing its leading zero, so none is newer than
    // another.
    for (const std::string name : {"1.5.0", "v1.5.0", "01.5.0"})
        write_file(store / name / "release.toml", "version = \"" + name + "\"\n");
    auto picked = pick_game_code(dir / "src", dir / "install");
    // The first folder in listing order wins. Its version is reported as written, which is the
    // folder's name.
    EXPECT_EQ(picked.folder, store / listed_names(store).front());
    EXPECT_EQ(picked.version, listed_names(store).front());
}

TEST(PickGameCode, AnEmptyInstallUsesTheWorkingFolder) {
    TempDir dir;
    write_file(dir / "builder" / "game" / "2.0.0" / "release.toml", "version = \"2.0.0\"\n");
    const fs::path before = fs::current_path();
    // An empty install path resolves the store against the working folder. The test restores the
    // working folder before asserting, so a failure does not leave it changed.
    fs::current_path(dir.path());
    auto picked = pick_game_code(dir / "src", "");
    fs::current_path(before);
    // The chosen folder stays relative, just as the empty install path left it.
    EXPECT_EQ(picked.folder, fs::path("builder") / "game" / "2.0.0");
}

// The store holds two release folders, a partial download, a nested unpack folder and a link to a
// folder outside. Pruning must leave only the folder built from, or nothing when the launcher's
// own code was used. The link's target must survive.
TEST(PruneGameCode, KeepsOnlyTheFolderBuiltFrom) {
    struct Case {
        const char* name;
        std::string kept;  // a store folder's name, or "" for the launcher's own game code
        std::vector<std::string> left;
    };
    for (const Case& c : {Case{"a store folder was used", "1.2.0", {"1.2.0"}}, Case{"the launcher's own", "", {}}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path store = dir / "builder" / "game";
        write_file(store / "1.1.0" / "release.toml", "version = \"1.1.0\"\n");
        write_file(store / "1.2.0" / "release.toml", "version = \"1.2.0\"\n");
        write_file(store / "1.3.0.zip.part", "partial");
        fs::create_directories(store / "file.unpack" / "deep" / "er");
        fs::create_directories(dir / "outside");
        fs::create_directory_symlink(dir / "outside", store / "link");
        // The store entries are listed from the same root passed as the first argument.
        prune_game_code(dir.path(), c.kept.empty() ? dir / "src" : store / c.kept, store_entries(dir.path()));
        auto left = listed_names(store);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(fs::is_directory(dir / "outside")) << "a link's target was removed";
    }
}

TEST(PruneGameCode, WithoutAStoreDoesNothing) {
    TempDir dir;
    // With no store at the root, pruning neither fails nor creates anything.
    prune_game_code(dir / "missing", dir / "src", store_entries(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// child_folders yields every folder, including an empty one and one whose release.toml is itself a
// folder, but no plain files.
TEST(GameCodeListing, FoldersAndReleaseFolders) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directories(dir / "empty");
    write_file(dir / "release" / "release.toml", "version = \"1.0.0\"\n");
    fs::create_directories(dir / "folder-named" / "release.toml");
    std::error_code ec;
    fs::directory_iterator listing(dir.path(), ec);
    std::vector<std::string> folders;
    while (auto folder = child_folders(listing)) folders.push_back(folder->path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"empty", "folder-named", "release"}));

    fs::directory_iterator again(dir.path(), ec);
    // Only a folder holding a release.toml file counts, and the search advances the shared
    // iterator.
    auto found = release_toml_folder(again);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path(), dir / "release");
    // A second call on the same iterator finds nothing, since the listing is already past the only
    // match.
    EXPECT_FALSE(release_toml_folder(again).has_value());
}
