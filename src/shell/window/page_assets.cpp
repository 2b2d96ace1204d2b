/*
 * Serves the page embedded in the program. A request path becomes up to four candidate keys. Each
 * key is looked up by a linear scan of the generated table, and its Brotli stream is decompressed
 * anew on every request. The first candidate that yields bytes is answered. HTML answers also get
 * the style nonce filled in and their security policy.
 */
#include "shell/window/page_assets.h"

#include <brotli/decode.h>

#include <vector>

#include "shell/window/page_policy.h"

namespace qor::window {

namespace {

// The first entry whose key is equal wins. A table without a match gives null.
const EmbeddedFile* find_entry(std::string_view key) {
    for (const auto& entry : embedded_page_files())
        if (key == entry.key) return &entry;
    return nullptr;
}

// For example, "settings" becomes "/settings", "/settings.html", "/settings/index.html" and
// "/index.html". For "about/", trailing slashes are dropped only for the folder form: "/about/",
// "/about/.html", "/about/index.html", "/index.html".
std::vector<std::string> candidate_keys(std::string_view path) {
    if (path.empty() || path == "/") return {"/index.html"};
    const std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    std::string folder = key;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return {key, key + ".html", folder + "/index.html", "/index.html"};
}

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    // The stored length is the first capacity; the buffer grows as needed.
    std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
    std::size_t available_in = stream.size();
    const uint8_t* next_in = stream.data();
    std::size_t written = 0;
    BrotliDecoderResult result;
    do {
        // The buffer doubles only when it is completely full. Its minimum size of 64 keeps
        // doubling away from zero for an empty stream.
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t available_out = out.size() - written;
        auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder moves `next_out` forward and shrinks `available_out`, so the bytes written
        // so far are the capacity minus what is left.
        written = out.size() - available_out;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(decoder);
    // Trailing bytes after a finished stream make it no single stream either.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::string> page_file(std::string_view key) {
    const EmbeddedFile* entry = find_entry(key);
    if (!entry) return std::nullopt;
    return brotli_decompress({entry->data, entry->size});
}

std::optional<PageResponse> answer_page_request(std::string_view path, std::span<const std::string> script_hashes,
                                                std::string_view nonce) {
    // Candidates are tried in order. An entry whose stream fails to decompress is skipped just
    // like a missing one, so the search falls through to the next key.
    for (const auto& key : candidate_keys(path)) {
        auto bytes = page_file(key);
        if (!bytes) continue;
        PageResponse response{key, std::move(*bytes), content_type_for(key), std::nullopt};
        // `content_type_for` maps both ".html" and ".htm" to exactly "text/html", so both get the
        // nonce and the policy.
        if (response.content_type == "text/html") {
            response.bytes = with_style_nonce(std::move(response.bytes), nonce);
            response.security_policy = response_security_policy(script_hashes, nonce);
        }
        return response;
    }
    return std::nullopt;
}

}  // namespace qor::window
