/*
 * Builds the Content-Security-Policy texts and the values that go into them. For each HTML
 * response, `fresh_nonce` makes a nonce, `with_style_nonce` puts it into the page, and
 * `response_security_policy` adds the same nonce to style-src. It also appends script-src with the
 * hashes that `script_hash` made from the shell's injected scripts. `content_type_for` picks the
 * response type from the file name.
 */
#include "shell/window/page_policy.h"

#include "platform/text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

namespace qor::window {

namespace {

// `EVP_EncodeBlock` writes 4 characters per 3 input bytes plus a trailing NUL, which is why the
// buffer has one extra byte. Resizing to the returned count drops it. For example, a 32-byte
// digest gives 44 characters.
std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

bool is_launcher_page(const char* address) {
    if (!address) return false;
    const std::string_view text(address);
    if (!text.starts_with(kPageOrigin)) return false;
    const auto rest = text.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/';
}

std::string security_policy() {
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' asset: " +
           std::string(kAssetOrigin) + " data:";
}

// The base policy always contains the style-src text, so `find` succeeds. The nonce lands right
// after 'unsafe-inline', before the "; font-src" that follows. The script-src directive goes at
// the very end.
std::string response_security_policy(std::span<const std::string> script_hashes, std::string_view nonce) {
    std::string policy = security_policy();
    constexpr std::string_view style = "style-src 'self' 'unsafe-inline'";
    policy.insert(policy.find(style) + style.size(), " 'nonce-" + std::string(nonce) + "'");
    policy += "; script-src 'self'";
    for (const auto& hash : script_hashes) policy += " " + hash;
    return policy;
}

std::string with_style_nonce(std::string html, std::string_view nonce) {
    // Searching resumes after the inserted nonce, so the replaced text is never scanned again.
    for (auto at = html.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = html.find(kStyleNoncePlaceholder, at + nonce.size()))
        html.replace(at, kStyleNoncePlaceholder.size(), nonce);
    return html;
}

std::string content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},  {".htm", "text/html"},         {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},    {".json", "application/json"}, {".txt", "text/plain"},     {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".png", "image/png"},         {".gif", "image/gif"},      {".webp", "image/webp"},
        {".bmp", "image/bmp"},   {".ico", "image/x-icon"},      {".svg", "image/svg+xml"},  {".ttf", "font/ttf"},
        {".otf", "font/otf"},    {".woff", "font/woff"},        {".woff2", "font/woff2"},
    };
    // Only the last path segment is read, with either slash as the separator. A dot in a folder
    // name, as in "/a.d/file", therefore gives no extension.
    const auto slash = path.find_last_of("/\\");
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        // Only the last extension is matched, in lower case. "logo.PNG" gives "image/png", while
        // "pack.tar.gz" matches nothing and falls back to octet-stream.
        const std::string extension = platform::ascii_lower(name.substr(dot));
        for (const auto& [known, type] : kTypes)
            if (extension == known) return std::string(type);
    }
    return "application/octet-stream";
}

std::string script_hash(std::string_view script) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash covers the script's exact bytes: any change to the injected text changes it. The
    // 32-byte digest becomes 44 Base64 characters, quoted for use as a CSP source.
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest.data());
    return "'sha256-" + base64(digest.data(), digest.size()) + "'";
}

std::string fresh_nonce() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // RAND_bytes only fails without an entropy source; fall back to the kernel's.
        if (FILE* random = std::fopen("/dev/urandom", "rb")) {
            std::fread(bytes.data(), 1, bytes.size(), random);
            std::fclose(random);
        }
    }
    // 16 bytes encode to 24 Base64 characters, ending in "==".
    return base64(bytes.data(), bytes.size());
}

}  // namespace qor::window
