/*
 * Respells stored paths that lie under the install folder, in launcher.json and in the install's
 * config.toml. move_install_folder refuses while the game's program is in use, then rewrites
 * launcher.json and then config.toml. It stops at the first failure. Each rewrite passes the
 * install text as both prefix and replacement, so the install part stays as it is and only the
 * rest gets "/" separators. The JSON and TOML walkers visit every string value at any depth and
 * apply rewrite_path. A file that is missing or cannot be parsed is left untouched and counts as
 * success.
 */
#include "state/install_move.h"

#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "state/install_folder.h"
#include "records/json_value.h"
#include "state/state_file.h"
#include "state/toml_file.h"

namespace qor::state {

namespace {

// This header is put above the TOML writer's output. It begins with the mark that made_by_launcher
// tests for.
constexpr std::string_view kConfigHeader =
    "# Written by the QOR Zarore launcher for this install folder (decision 0050).";

// Example: "\\mods\\\\a\\" becomes "/mods//a/", then "/mods/a/", then "/mods/a". A lone "/" is
// kept by the size check.
std::string slashes_normalised(std::string rest) {
    for (char& c : rest)
        if (c == '\\') c = '/';
    // Each pass removes one slash of a run, so "///" needs two passes to become "/".
    for (size_t at; (at = rest.find("//")) != std::string::npos;) rest.erase(at, 1);
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    return rest;
}

// launcher.json parsed as any JSON value (a byte-order mark is not JSON).
// The record reader's parser goes first: it refuses nesting past its depth
// limit, which the rewrite and the writer would follow into a stack overflow.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    auto text = platform::read_utf8_file(path);
    // Text with a byte-order mark is refused, and the record reader's parser must accept the text
    // before nlohmann parses it.
    if (!text || text->starts_with("\xEF\xBB\xBF") || !parse_json(*text)) return std::nullopt;
    // Passing false turns exceptions off, so a parse failure comes back as a discarded value
    // instead of a throw.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Result<void> rewrite_state_file(const std::string& install) {
    const auto path = state_file_path();
    auto value = read_json_file(path);
    // With no readable record there is nothing to rewrite, and that is not an error.
    if (!value) return {};
    rewrite_json_paths(*value, install, install);
    // nlohmann::json keeps object members sorted by key bytes.
    return platform::write_file_atomically(path, value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<void> rewrite_config(const std::string& install) {
    const auto path = std::filesystem::path(install) / "config.toml";
    auto config = read_toml_file(path);
    // A missing or unparsable config.toml is likewise left alone and counts as success.
    if (!config) return {};
    rewrite_toml_paths(*config, install, install);
    std::ostringstream rendered;
    rendered << toml::toml_formatter(*config);
    std::string text = std::string(kConfigHeader) + "\n" + rendered.str();
    // The file always ends with a line feed, whatever the formatter produced.
    if (!text.ends_with('\n')) text += '\n';
    return platform::write_file_atomically(path, text);
}

}  // namespace

std::optional<std::string> rewrite_path(std::string_view s, std::string_view prefix, std::string_view replacement) {
    if (s == prefix) return std::string(replacement);
    // Requiring s to be strictly longer makes s[prefix.size()] valid. Example: with prefix
    // "C:\\G", the text "C:\\Games" has 'a' next, so the sibling folder is not rewritten.
    if (s.size() <= prefix.size() || !s.starts_with(prefix)) return std::nullopt;
    const char next = s[prefix.size()];
    if (next != '\\' && next != '/') return std::nullopt;
    // Example: with prefix "C:\\G", "C:\\G\\mods\\a" has rest "\\mods\\a" and becomes
    // "C:\\G/mods/a".
    return std::string(replacement) + slashes_normalised(std::string(s.substr(prefix.size())));
}

void rewrite_json_paths(nlohmann::json& value, std::string_view prefix, std::string_view replacement) {
    if (value.is_string()) {
        if (auto rewritten = rewrite_path(value.get_ref<const std::string&>(), prefix, replacement))
            value = std::move(*rewritten);
        return;
    }
    // Iterating an object visits only its values, so keys are never rewritten.
    if (value.is_array() || value.is_object())
        for (auto& item : value) rewrite_json_paths(item, prefix, replacement);
}

void rewrite_toml_paths(toml::node& node, std::string_view prefix, std::string_view replacement) {
    if (auto* text = node.as_string()) {
        if (auto rewritten = rewrite_path(text->get(), prefix, replacement)) *text = std::move(*rewritten);
    } else if (auto* table = node.as_table()) {
        for (auto&& [key, item] : *table) rewrite_toml_paths(item, prefix, replacement);
    } else if (auto* array = node.as_array()) {
        for (auto& item : *array) rewrite_toml_paths(item, prefix, replacement);
    }
}

Result<std::string> move_install_folder(const std::string& install) {
    // Checked first so that no file is rewritten while the game runs.
    if (game_exe_in_use(install)) return std::unexpected(std::string("Close the game first, then try again."));
    // If launcher.json cannot be written, config.toml is not touched.
    if (auto done = rewrite_state_file(install); !done) return std::unexpected(done.error());
    if (auto done = rewrite_config(install); !done) return std::unexpected(done.error());
    // The answer is the install text exactly as given.
    return install;
}

}  // namespace qor::state
