#include "state/toml_file.h"

#include <algorithm>

#include "state/atomic_file.h"

namespace qor::state {

namespace {

// The TOML reader and writer recurse once per part of a dotted key, and
// nothing bounds those parts (nested arrays and inline tables are bounded);
// no configuration comes near this many dots.
constexpr size_t kMostDots = 4096;

}  // namespace

std::optional<toml::table> parse_toml_text(std::string_view text) {
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '.')) > kMostDots) return std::nullopt;
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

std::optional<toml::table> read_toml_file(const std::filesystem::path& path) {
    auto text = read_utf8_file(path);
    if (!text) return std::nullopt;
    return parse_toml_text(*text);
}

}  // namespace qor::state
