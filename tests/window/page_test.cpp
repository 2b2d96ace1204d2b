// The embedded page: its table, how a request is answered, the security
// policy and the init scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/window/init_scripts.h"
#include "shell/window/page_assets.h"
#include "shell/window/page_policy.h"
#include "test_support.h"

namespace qor::window {
namespace {

// The keys in table order; the comparison checks the order as well as the set.
const std::vector<std::string> kKeys = {
    "/index.html",
    "/app.js",
    "/themes.js",
    "/style.css",
    "/hero/1-spriggle-world.jpg",
    "/hero/2-schoolyard.jpg",
    "/hero/3-dusk.jpg",
    "/fonts/MPLUSRounded1c-Medium.ttf",
    "/fonts/MPLUSRounded1c-Bold.ttf",
    "/fonts/MPLUSRounded1c-ExtraBold.ttf",
    "/fonts/ZenKakuGothicNew-Regular.ttf",
    "/fonts/ZenKakuGothicNew-Medium.ttf",
    "/fonts/ZenKakuGothicNew-Bold.ttf",
    "/fonts/OFL-MPLUSRounded1c.txt",
    "/fonts/OFL-ZenKakuGothicNew.txt",
    "/themes/tovala.css",
    "/themes/pellimo.css",
    "/themes/drumlet.css",
    "/themes/oskari.css",
    "/themes/brindle.css",
    "/themes/nocturo.css",
    "/themes/belvane.css",
    "/themes/quillet.css",
    "/themes/garrow.css",
    "/themes/fennick.css",
};

// The source of a served file: app.js is the files of ui/app/ joined in order.
std::string page_source(const std::string& key) {
    // Every key but `/app.js` maps to the same path under `ui/` without its leading slash.
    const auto ui = std::filesystem::path(QOR_SOURCE_DIR) / "ui";
    if (key != "/app.js") return testing::read_file(ui / key.substr(1));
    std::string joined;
    std::string parts = QOR_APP_PARTS;
    // The loop runs to `at <= size` and clamps a missing comma to the end, so the part after the
    // last comma is read too. For `a.js,b.js`, it reads `a.js` (0 to 4), then `b.js` (5 to 9),
    // then stops at 10.
    for (std::size_t at = 0; at <= parts.size();) {
        const auto comma = std::min(parts.find(',', at), parts.size());
        joined += testing::read_file(ui / "app" / parts.substr(at, comma - at));
        at = comma + 1;
    }
    return joined;
}

// Each entry must decompress to exactly its source file, so the embedded table has to be rebuilt
// whenever `ui/` changes. Lookups need the leading slash and are case-sensitive.
TEST(PageTable, HoldsTheTwentyFiveFilesOfUiAsBrotliStreams) {
    std::vector<std::string> keys;
    for (const auto& entry : embedded_page_files()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, kKeys);
    for (const auto& key : kKeys) {
        SCOPED_TRACE(key);
        auto bytes = page_file(key);
        ASSERT_TRUE(bytes);
        const auto source = page_source(key);
        EXPECT_TRUE(*bytes == source) << "embedded " << bytes->size() << " bytes, ui/ holds " << source.size();
    }
    EXPECT_FALSE(page_file("index.html"));  // keys match exactly
    EXPECT_FALSE(page_file("/INDEX.HTML"));
}

// Only the exact whole stream decodes: one byte missing, one extra byte, or non-brotli bytes all
// give nothing.
TEST(PageTable, BrokenStreamsDecompressToNothing) {
    const auto& entry = embedded_page_files().front();
    const std::vector<unsigned char> whole(entry.data, entry.data + entry.size);
    std::vector<unsigned char> cut(whole.begin(), whole.end() - 1);
    std::vector<unsigned char> trailing = whole;
    trailing.push_back(0);
    const std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i'};
    EXPECT_TRUE(brotli_decompress(whole));
    EXPECT_FALSE(brotli_decompress(cut));
    EXPECT_FALSE(brotli_decompress(trailing));
    EXPECT_FALSE(brotli_decompress(garbage));
}

// `""` and `/` mean index.html, and a known key is served as itself. Any other path, including
// `/index` and the folder `/themes/`, falls back to index.html. Only HTML answers carry a policy.
TEST(PageRequests, ServeTheFileOrFallBackToIndex) {
    struct Case {
        const char* path;
        const char* key;
        const char* content_type;
    };
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/app.js", "/app.js", "text/javascript"},
        {"/style.css", "/style.css", "text/css"},
        {"/themes/tovala.css", "/themes/tovala.css", "text/css"},  // served though the page never asks
        {"/hero/3-dusk.jpg", "/hero/3-dusk.jpg", "image/jpeg"},
        {"/fonts/ZenKakuGothicNew-Bold.ttf", "/fonts/ZenKakuGothicNew-Bold.ttf", "font/ttf"},
        {"/fonts/OFL-ZenKakuGothicNew.txt", "/fonts/OFL-ZenKakuGothicNew.txt", "text/plain"},
        {"/index", "/index.html", "text/html"},
        {"/settings", "/index.html", "text/html"},
        {"/themes/", "/index.html", "text/html"},
        {"/no/such/file.png", "/index.html", "text/html"},
    };
    // The hashes are passed already quoted, as they appear in the policy text.
    const std::vector<std::string> hashes = {"'sha256-A'", "'sha256-B'"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = answer_page_request(c.path, hashes, "N0NCE");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->key, c.key);
        EXPECT_EQ(answer->content_type, c.content_type);
        EXPECT_EQ(answer->security_policy.has_value(), answer->content_type == "text/html");
    }
}

// The HTML policy is the fixed base text with the style nonce added to style-src, plus a
// script-src of `'self'` and the given hashes in order. The nonce also replaces the placeholder in
// the served HTML.
TEST(PageRequests, HtmlCarriesThePolicyAndTheResponsesNonce) {
    const std::vector<std::string> hashes = {"'sha256-A'", "'sha256-B'"};
    auto answer = answer_page_request("/", hashes, "N0NCE");
    ASSERT_TRUE(answer && answer->security_policy);
    EXPECT_EQ(*answer->security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N0NCE'; font-src 'self'; "
              "img-src 'self' asset: asset://localhost data:; script-src 'self' 'sha256-A' 'sha256-B'");
    EXPECT_EQ(answer->bytes.find(kStyleNoncePlaceholder), std::string::npos);
    EXPECT_NE(answer->bytes.find("<style id=\"theme-css\" nonce=\"N0NCE\""), std::string::npos);
}

// Without arguments, the base policy has neither a nonce nor a script-src.
TEST(PagePolicy, TheFixedPolicyText) {
    EXPECT_EQ(security_policy(),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "img-src 'self' asset: asset://localhost data:");
}

// Nonces are 24 characters and differ between calls. A script hash is a quoted `'sha256-…'` token,
// and with_style_nonce replaces every occurrence of its marker, not only the first.
TEST(PagePolicy, NoncesAreFreshAndHashesAreBase64Sha256) {
    EXPECT_NE(fresh_nonce(), fresh_nonce());
    EXPECT_EQ(fresh_nonce().size(), 24u);
    EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(with_style_nonce("a __QOR_STYLE_NONCE__ b __QOR_STYLE_NONCE__", "n"), "a n b n");
}

// The type follows the last component's extension, compared case-insensitively; backslashes also
// separate components. A dot only in a folder name, as in `dir.d/file`, means no extension, giving
// application/octet-stream.
TEST(PagePolicy, ContentTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.HTML", "text/html"},
        {"x.png", "image/png"},
        {"/s/shot.JPEG", "image/jpeg"},
        {"i.ico", "image/x-icon"},
        {"f.woff2", "font/woff2"},
        {"no-extension", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"C:\\s\\a.webp", "image/webp"},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(content_type_for(path), type);
    }
}

// Only scheme `qor` with host exactly `localhost` counts, with or without a path. So
// `localhost.evil` fails; a null address is not the page.
TEST(PagePolicy, OnlyTheLaunchersOwnOriginIsItsPage) {
    const std::pair<const char*, bool> cases[] = {
        {"qor://localhost/index.html", true},
        {"qor://localhost", true},
        {"qor://localhost.evil/x", false},
        {"qor://other/index.html", false},
        {"http://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [address, own] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(is_launcher_page(address), own);
    }
    EXPECT_FALSE(is_launcher_page(nullptr));
}

// Only the exact value `linux` yields linux. Any other value, including case or whitespace
// variants, empty, or invalid bytes, yields windows, while an unset value (null) yields linux.
TEST(InitScripts, TheOperatingSystemWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"linux", "linux"}, {"Linux", "windows"},   {"linux ", "windows"}, {"LINUX", "windows"},
        {"", "windows"},    {"windows", "windows"}, {"\xff", "windows"},
    };
    for (const auto& [value, word] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(os_word(value), word);
    }
    EXPECT_EQ(os_word(nullptr), "linux");  // unset: this is a Linux build
    EXPECT_EQ(os_init_script("linux"), "window.__QOR_OS = 'linux';");
}

}  // namespace
}  // namespace qor::window
