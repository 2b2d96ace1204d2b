// The asset protocol's scope: which local files the page may show.
#include "shell/asset_scope.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qor {
namespace {

using testing::TempDir;
using testing::write_file;

// A path is in scope when its file name sits directly in a folder named exactly `screenshots`, or
// directly in `icon` under `work`. Either separator counts and names compare case-sensitively. So
// `screenshots/old/a.png` fails (one folder too deep), `work/icon.png` fails (no `icon` folder),
// and `mywork/icon/icon.png` fails because folder names must match whole.
TEST(AssetScope, MatchesOnlyFilesDirectlyInScreenshotsOrWorkIcon) {
    struct Case {
        const char* path;
        bool in_scope;
    };
    // Each entry pairs a path with whether it is in scope. A dot file such as `.hidden` still
    // counts as a file name, while a trailing separator or a bare folder leaves no file name and
    // fails.
    const Case cases[] = {
        {"/games/QOR Zarore/screenshots/a.png", true},
        {"C:\\Games\\QOR Zarore\\screenshots\\a.png", true},
        {"C:\\Games\\QOR Zarore\\work\\icon\\icon.png", true},
        {"/games/q/work/icon/icon.png", true},
        {"/games/q\\screenshots/a.png", true},  // mixed separators
        {"screenshots/a.png", true},  // ** may be no folder at all
        {"/games/q/screenshots/.hidden", true},
        {"C:\\Games\\QOR Zarore\\screenshots\\old\\a.png", false},
        {"C:\\Games\\QOR Zarore\\work\\icon.png", false},
        {"/games/q/work/icon/sub/icon.png", false},
        {"/games/q/icon/icon.png", false},
        {"/games/q/mywork/icon/icon.png", false},
        {"/games/q/myscreenshots/a.png", false},
        {"/games/q/Screenshots/a.png", false},  // names compare exactly
        {"/games/q/screenshots/", false},
        {"/games/q/screenshots", false},
        {"a.png", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // One test runs every case, so the trace labels any failure with the path that caused it.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(in_asset_scope(c.path), c.in_scope);
    }
}

// Only addresses with scheme `asset` and host `localhost` name a path. The text after the host's
// slash is percent-decoded, and the query and fragment are dropped. That slash is kept, so
// `%2Fhome%2F...` decodes to `//home/...`, while an undecoded `home/...` gives `/home/...`.
TEST(AssetScope, AddressesNameFilePaths) {
    struct Case {
        const char* address;
        // nullopt means the address is refused.
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"asset://localhost/%2Fhome%2Fp%2Fscreenshots%2Fa%20b.png", "//home/p/screenshots/a b.png"},
        {"asset://localhost/home/p/screenshots/a.png", "/home/p/screenshots/a.png"},
        {"asset://localhost/%2Fh%2Fscreenshots%2F%C3%A9.png?x=1#top", "//h/screenshots/\xC3\xA9.png"},
        {"asset://localhost/%2Fh%2Fa%2", std::nullopt},  // cut escape
        {"asset://localhost/%2Fh%2Fa%zz", std::nullopt},  // not hexadecimal
        {"asset://localhost/%2Fh%00.png", std::nullopt},  // NUL would shorten the path
        {"asset://elsewhere/%2Fh%2Fa.png", std::nullopt},
        {"qor://localhost/index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(asset_path_from_address(c.address), c.path);
    }
}

// The scope is tested on the canonical path, so `..` and links cannot leave it.
TEST(AssetScope, ResolvesOnTheCanonicalPath) {
    // A real tree on disk is needed here, because links and `..` only mean something once the path
    // is resolved.
    TempDir dir;
    const auto root = dir.path();
    write_file(root / "screenshots" / "a.png", "png");
    write_file(root / "screenshots" / "old" / "a.png", "png");
    write_file(root / "work" / "icon" / "icon.png", "png");
    write_file(root / "work" / "icon.png", "png");
    write_file(root / "secret.txt", "secret");
    write_file(root / "other" / "screenshots" / "b.png", "png");
    // `out.png` leads outside the scope; `in.png` leads to an in-scope file in another folder.
    std::filesystem::create_symlink(root / "secret.txt", root / "screenshots" / "out.png");
    std::filesystem::create_symlink(root / "other" / "screenshots" / "b.png", root / "screenshots" / "in.png");
    // `up` points back at the root, so `screenshots/up/secret.txt` reaches the secret through an
    // in-scope-looking prefix.
    std::filesystem::create_directory_symlink(root, root / "screenshots" / "up");

    struct Case {
        std::filesystem::path requested;
        std::optional<std::filesystem::path> served;
    };
    // Each entry pairs a requested path with the file expected to be served, or nullopt for a
    // refusal. `old/../a.png` resolves to `screenshots/a.png` and is served. `in.png` is served as
    // its target, because only the target's own location is checked.
    const Case cases[] = {
        {root / "screenshots" / "a.png", root / "screenshots" / "a.png"},
        {root / "work" / "icon" / "icon.png", root / "work" / "icon" / "icon.png"},
        {root / "screenshots" / "old" / "a.png", std::nullopt},
        {root / "work" / "icon.png", std::nullopt},
        {root / "screenshots" / ".." / "secret.txt", std::nullopt},
        {root / "screenshots" / "old" / ".." / "a.png", root / "screenshots" / "a.png"},
        {root / "screenshots" / "out.png", std::nullopt},  // a link out of the scope
        {root / "screenshots" / "in.png", root / "other" / "screenshots" / "b.png"},
        {root / "screenshots" / "up" / "secret.txt", std::nullopt},
        {root / "screenshots" / "old", std::nullopt},  // a folder is no picture
        {root / "screenshots" / "missing.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.string());
        auto served = resolve_asset(c.requested);
        // On a mismatch, the message shows either the served path or the refusal's error text.
        ASSERT_EQ(served.has_value(), c.served.has_value()) << (served ? served->string() : served.error());
        if (served) {
            // The expected path is canonicalised too, so a temporary root reached through links
            // still compares equal.
            EXPECT_EQ(*served, std::filesystem::canonical(*c.served));
        }
    }
}

}  // namespace
}  // namespace qor
