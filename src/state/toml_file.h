// config.toml read as a TOML document.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace qor::state {

// The document, when the text is valid TOML.
std::optional<toml::table> parse_toml_text(std::string_view text);

// The file's document, when it reads whole as UTF-8 and parses as TOML.
std::optional<toml::table> read_toml_file(const std::filesystem::path& path);

}  // namespace qor::state
