/*
 * Maps an asset address to a local file and decides whether the page may read that file. The
 * address is cut to its path, with any query or fragment dropped, and the path is percent-decoded.
 * The requested path is then made canonical, tested against the screenshots and work/icon scope,
 * and required to be a regular file.
 */
#include "shell/asset_scope.h"

#include <vector>

namespace qor {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Empty names are kept: "/a//b" gives "", "a", "", "b". A trailing separator leaves an empty last
// name, which in_asset_scope refuses. The loop runs up to i == size so that the last name is
// closed.
std::vector<std::string_view> split_names(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            names.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%'. For "a%2" (size 3, i 1), 1 + 2 >= 3, so the text is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

bool in_asset_scope(std::string_view path) {
    auto names = split_names(path);
    if (names.size() < 2 || names.back().empty()) return false;
    const auto folder = names[names.size() - 2];
    if (folder == "screenshots") return true;
    return folder == "icon" && names.size() >= 3 && names[names.size() - 3] == "work";
}

std::optional<std::string> asset_path_from_address(std::string_view address) {
    if (!address.starts_with(kAssetAddressPrefix)) return std::nullopt;
    // The path keeps its leading "/" whether or not the page encoded it.
    auto encoded = address.substr(kAssetAddressPrefix.size() - 1);
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto decoded = percent_decode(encoded);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

Result<std::filesystem::path> resolve_asset(const std::filesystem::path& requested) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(requested, ec);
    // canonical fails when the file does not exist, so a missing file stops here, before the scope
    // test.
    if (ec) return std::unexpected("no such file");
    if (!in_asset_scope(canonical.native())) return std::unexpected("outside the asset scope");
    if (!std::filesystem::is_regular_file(canonical, ec)) return std::unexpected("not a file");
    return canonical;
}

}  // namespace qor
