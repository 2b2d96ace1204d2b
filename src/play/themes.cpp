/*
 * Lists the theme sheets of a themes folder and reads one by its id. theme_sheets walks the folder
 * once and keeps one .css file per stem. list_themes turns each usable sheet into an id and a
 * display name, sorts them by the Unicode lower-cased name and puts the built-in theme first.
 * read_theme resolves an id through the same walk, so it finds the sheet the list showed. The
 * built-in theme has no sheet; its id reads as empty text.
 */
#include "play/themes.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <map>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/files.h"

namespace qor::play {

namespace {

constexpr std::size_t kMaxThemeIdChars = 40;
// A sheet is a page of colour tokens; a file far bigger is no theme.
constexpr std::size_t kMaxSheetBytes = 1 << 20;

// Decodes valid UTF-8 (as read_text_file gives it) one code point at a time.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte gives the length and the mask keeps its payload bits: for C3 A9, 0xC3 gives
    // length 2 and 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (byte(at + i) & 0x3F);
    at += length;
    return point;
}

void append_utf8(std::string& out, char32_t point) {
    // The inverse of next_code_point, choosing 1 to 4 bytes by the code point's range: 0xE9
    // becomes C3 A9.
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// Every letter lower-cased by the Unicode tables of the C.UTF-8 locale,
// whatever the process's own locale is.
std::string unicode_lower(std::string_view text) {
    // Made once for the process; if C.UTF-8 can't be loaded it stays null and code points pass
    // through unchanged.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = next_code_point(text, at);
        if (unicode) point = static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), unicode));
        append_utf8(out, point);
    }
    return out;
}

// The name a first line "/* name: X */" gives, or none.
std::optional<std::string> name_in_first_line(std::string_view text) {
    const std::string_view line = platform::trim_space(text.substr(0, text.find('\n')));
    if (line.size() < 4 || !line.starts_with("/*") || !line.ends_with("*/")) return std::nullopt;
    const std::string_view inner = platform::trim_space(line.substr(2, line.size() - 4));
    if (inner.size() < 5 || !inner.starts_with("name:")) return std::nullopt;
    const std::string_view name = platform::trim_space(inner.substr(5));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// The sheet of each id, in listing order: a file whose extension is "css"
// in any letter case; of two files with one id, the one spelled ".css",
// else the first listed.
std::vector<std::pair<std::string, fs::path>> theme_sheets(const std::optional<fs::path>& folder) {
    std::vector<std::pair<std::string, fs::path>> sheets;
    std::map<std::string, std::size_t> listed;  // id -> place in `sheets`
    if (!folder) return sheets;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string extension = platform::path_text(path.extension());
        if (!platform::equals_ignoring_ascii_case(extension, ".css")) continue;
        std::string id = platform::path_text(path.stem());
        // try_emplace fixes each id's place at its first sighting; a later exact ".css" spelling
        // replaces the path but not the place. So "dusk.CSS" then "dusk.css" keeps the first
        // position with dusk.css. Stems are compared case-sensitively.
        auto [place, first] = listed.try_emplace(id, sheets.size());
        if (first) sheets.emplace_back(std::move(id), path);
        else if (extension == ".css") sheets[place->second].second = path;
    }
    return sheets;
}

}  // namespace

Json to_json(const ThemeEntry& entry) { return Json{{"id", entry.id}, {"name", entry.name}}; }

bool theme_id_chars(std::string_view text) {
    // Only lower-case ASCII letters, digits and '-' pass; an empty text passes here, and
    // is_theme_id rejects it.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_theme_id(std::string_view text) {
    return !text.empty() && text.size() <= kMaxThemeIdChars && theme_id_chars(text);
}

std::optional<fs::path> themes_dir(const std::optional<fs::path>& resources, const fs::path& development) {
    // Without resources there is no themes folder, even when the development folder exists.
    if (!resources) return std::nullopt;
    if (fs::path themes = *resources / "themes"; platform::is_dir(themes)) return themes;
    if (platform::is_dir(development)) return development;
    return std::nullopt;
}

std::optional<fs::path> themes_dir(const std::optional<fs::path>& resources) {
    // QOR_DEV_THEMES_DIR is passed as the folder used when the resources hold no themes folder.
    return themes_dir(resources, QOR_DEV_THEMES_DIR);
}

std::optional<ThemeEntry> theme_entry(const fs::path& sheet) {
    std::string id = platform::path_text(sheet.stem());
    // A stem that isn't a valid id, such as "Dark" with its upper-case letter, is left out, and so
    // is a sheet named as the built-in theme or one that can't be read.
    if (!is_theme_id(id) || id == kBuiltInThemeId) return std::nullopt;
    auto text = platform::read_text_file(sheet, kMaxSheetBytes);
    if (!text) return std::nullopt;
    std::string name = name_in_first_line(*text).value_or(id);
    return ThemeEntry{std::move(id), std::move(name)};
}

std::vector<ThemeEntry> list_themes(const std::optional<fs::path>& folder) {
    std::vector<ThemeEntry> sheets;
    for (const auto& [id, sheet] : theme_sheets(folder))
        if (auto entry = theme_entry(sheet)) sheets.push_back(std::move(*entry));
    std::vector<std::pair<std::string, ThemeEntry>> keyed;
    for (auto& entry : sheets) keyed.emplace_back(unicode_lower(entry.name), std::move(entry));
    // Keys compare as bytes of the lower-cased UTF-8; stable_sort keeps listing order for equal
    // names.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The built-in theme always leads, whatever the sort gives.
    std::vector<ThemeEntry> themes{{std::string(kBuiltInThemeId), std::string(kBuiltInThemeName)}};
    for (auto& [key, entry] : keyed) themes.push_back(std::move(entry));
    return themes;
}

Result<std::string> read_theme(const std::optional<fs::path>& folder, std::string_view id) {
    // The built-in theme's sheet is the empty text, answered before any id check or folder access.
    if (id == kBuiltInThemeId) return std::string();
    if (!is_theme_id(id)) return std::unexpected(std::string("not a theme"));
    if (!folder) return std::unexpected(std::string("no themes folder"));
    fs::path sheet = *folder / (std::string(id) + ".css");
    // The listed sheet, which may be spelled ".CSS", replaces the default <id>.css; an id that
    // isn't listed still tries <id>.css, and reading it then gives the error.
    for (const auto& [listed_id, listed_sheet] : theme_sheets(folder))
        if (listed_id == id) sheet = listed_sheet;
    auto text = platform::read_text_file(sheet, kMaxSheetBytes);
    if (!text) return std::unexpected("can't read the theme (" + text.error() + ")");
    return text;
}

}  // namespace qor::play
