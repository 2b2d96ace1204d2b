// Bringing every path stored below the install folder (in launcher.json and
// in the install's config.toml) into one form: the install folder's own
// text, then the rest with "/" separators.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "platform/result.h"

namespace qor::state {

// S respelled when it is P itself (then Q) or lies below P (P followed by
// "\" or "/"): Q followed by the rest with "/" separators, no doubled ones
// and none at the end (unless the rest is one separator). None otherwise.
std::optional<std::string> rewrite_path(std::string_view s, std::string_view prefix, std::string_view replacement);

// rewrite_path on every string at any depth; keys are never changed.
void rewrite_json_paths(nlohmann::json& value, std::string_view prefix, std::string_view replacement);
void rewrite_toml_paths(toml::node& node, std::string_view prefix, std::string_view replacement);

// Rewrites launcher.json (keys sorted) and <install>/config.toml (the
// launcher's header, then the TOML writer's form) and answers the install
// text unchanged. Refused while the game runs from the install.
Result<std::string> move_install_folder(const std::string& install);

}  // namespace qor::state
