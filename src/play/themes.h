// The launcher's themes: one style sheet of colour tokens per theme in a
// `themes` folder beside the launcher, listed and read on request. The
// built-in look, "derira", has no file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qor::play {

namespace fs = std::filesystem;

inline constexpr std::string_view kBuiltInThemeId = "derira";
inline constexpr std::string_view kBuiltInThemeName = "QOR Zarore";

// One element of `list_themes`.
struct ThemeEntry {
    std::string id;
    std::string name;

    bool operator==(const ThemeEntry&) const = default;
};
Json to_json(const ThemeEntry& entry);

// Every character is a-z, 0-9 or '-' (true for the empty text).
bool theme_id_chars(std::string_view text);
// 1 to 40 such characters.
bool is_theme_id(std::string_view text);

// The themes folder: <resources>/themes when it is a folder, else the
// development folder when that is one, else none (also without resources).
std::optional<fs::path> themes_dir(const std::optional<fs::path>& resources, const fs::path& development);
// The same with the development folder of this build (the source tree's ui/themes).
std::optional<fs::path> themes_dir(const std::optional<fs::path>& resources);

// The entry of one sheet: its id from the file name, its name from a first
// line "/* name: ... */" or else the id. None when the stem is no theme id,
// is "derira", or the file cannot be read as UTF-8 text.
std::optional<ThemeEntry> theme_entry(const fs::path& sheet);

// "derira" first, then the folder's usable sheets sorted by their lower-
// cased names (stable). Never fails: problems only shorten the list.
std::vector<ThemeEntry> list_themes(const std::optional<fs::path>& folder);

// A sheet's text; empty for "derira". Errors: "not a theme", "no themes
// folder", "can't read the theme (<system text>)".
Result<std::string> read_theme(const std::optional<fs::path>& folder, std::string_view id);

}  // namespace qor::play
