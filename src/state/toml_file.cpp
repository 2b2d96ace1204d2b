/*
 * Reads a file as UTF-8 text and parses it as TOML, giving none when either step fails.
 */
#include "state/toml_file.h"

#include "platform/files.h"

namespace qor::state {

std::optional<toml::table> read_toml_file(const std::filesystem::path& path) {
    auto text = platform::read_utf8_file(path);
    if (!text) return std::nullopt;
    return parse_toml_text(*text);
}

}  // namespace qor::state
