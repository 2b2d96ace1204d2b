// config.toml read as a TOML document.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

#include "records/toml_text.h"

namespace qor::state {

using qor::parse_toml_text;

// The file's document, when it reads whole as UTF-8 and parses as TOML.
std::optional<toml::table> read_toml_file(const std::filesystem::path& path);

}  // namespace qor::state
