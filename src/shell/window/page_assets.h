// The page embedded in the program: one Brotli stream per file of ui/,
// keyed by its path below ui/ with a leading "/".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qor::window {

struct EmbeddedFile {
    const char* key;  // "/index.html"
    const unsigned char* data;  // one complete Brotli stream
    std::size_t size;
};

// All entries in table order (generated at build time).
std::span<const EmbeddedFile> embedded_page_files();
// The window icon (icons/128x128.png), uncompressed.
std::string_view window_icon_png();

// The decompressed bytes of the entry with exactly that key; none when
// there is none or its stream does not decompress. Nothing is cached.
std::optional<std::string> page_file(std::string_view key);
// Decompresses one whole Brotli stream; none when it is not one.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

// What the page protocol answers for a request path.
struct PageResponse {
    std::string key;  // the entry served
    std::string bytes;
    std::string content_type;
    std::optional<std::string> security_policy;  // on HTML responses
};

// The entry for a request path: the empty path and "/" mean "/index.html";
// an unknown path falls back to path + ".html", path + "/index.html", and
// finally "/index.html". HTML responses get the style nonce filled in and
// the security policy with the shell's script hashes and that nonce.
std::optional<PageResponse> answer_page_request(std::string_view path, std::span<const std::string> script_hashes,
                                                std::string_view nonce);

}  // namespace qor::window
