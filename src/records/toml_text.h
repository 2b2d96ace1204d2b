// TOML text read into a document, with the one guard every reader needs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "platform/result.h"

namespace qor {

// The document, or the reader's description with its line and column.
Result<toml::table> parse_toml_document(std::string_view text);

// The document, when the text is valid TOML.
std::optional<toml::table> parse_toml_text(std::string_view text);

}  // namespace qor
