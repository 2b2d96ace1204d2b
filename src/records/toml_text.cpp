#include "records/toml_text.h"

#include <algorithm>

namespace qor {

namespace {

// The TOML reader and writer recurse once per part of a dotted key, and
// nothing bounds those parts (nested arrays and inline tables are bounded);
// no configuration comes near this many dots.
constexpr size_t kMostDots = 4096;

}  // namespace

Result<toml::table> parse_toml_document(std::string_view text) {
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '.')) > kMostDots)
        return std::unexpected(std::string("too many dotted key parts"));
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        const auto& at = error.source().begin;
        return std::unexpected(std::string(error.description()) + " at line " + std::to_string(at.line) + ", column " +
                               std::to_string(at.column));
    }
}

std::optional<toml::table> parse_toml_text(std::string_view text) {
    auto document = parse_toml_document(text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

}  // namespace qor
