#include "play/game_settings.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/files.h"
#include "state/install_folder.h"

namespace qor::play {

namespace {

// Far beyond any settings file the game writes; a bigger one is not read.
constexpr std::size_t kMaxSettingsBytes = 16 << 20;
constexpr std::string_view kWindowKey = "QOR_WINDOW";

fs::path settings_file(const fs::path& install, std::string_view saves) {
    return state::save_paths(install, saves).settings_file;
}

// The readers' view: what cannot be read is empty.
std::string settings_text_or_empty(const fs::path& install, std::string_view saves) {
    return read_settings_file(settings_file(install, saves)).value_or("");
}

// The byte order mark an editor may put at the start of the file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file's text as its keys are read and written: the lines, and the
// byte order mark the file began with, which is no part of the first key.
struct SettingsLines {
    std::string_view mark;
    std::vector<std::string> lines;
};

SettingsLines settings_lines(std::string_view settings) {
    const std::string_view mark = settings.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
    return {mark, platform::split_lines(settings.substr(mark.size()))};
}

}  // namespace

std::vector<std::string> settings_file_lines(std::string_view settings) { return settings_lines(settings).lines; }

namespace {

bool has_trimmed_line(std::string_view settings, std::string_view wanted) {
    const auto lines = settings_file_lines(settings);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return platform::trim_space(line) == wanted; });
}

// Sets one key's line, refusing while the game runs. A missing file starts
// empty; anything else at the name that cannot be read as text stays
// untouched, as rewriting it would lose the game's other lines.
Result<void> rewrite_setting(const fs::path& install, std::string_view saves, std::string_view key,
                             std::string_view value) {
    if (platform::game_running()) return std::unexpected(std::string("Close the game first."));
    const fs::path file = settings_file(install, saves);
    auto old_text = platform::read_text_to_change(file, kMaxSettingsBytes);
    if (!old_text) return std::unexpected(old_text.error());
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(platform::os_error_text(ec.value()));
    return platform::write_file_atomically(file, with_setting(old_text->value_or(""), key, value));
}

}  // namespace

Result<std::string> read_settings_file(const fs::path& file) {
    return platform::read_text_file(file, kMaxSettingsBytes);
}

Json to_json(const GameCheats& cheats) { return Json{{"running", cheats.running}, {"on", cheats.on}}; }

std::vector<std::string> cheats_on(std::string_view settings) {
    std::vector<std::string> on;
    for (auto key : kCheatKeys)
        if (has_trimmed_line(settings, std::string(key) + "=1")) on.emplace_back(key);
    return on;
}

bool full_screen_in(std::string_view settings) { return has_trimmed_line(settings, "QOR_WINDOW=fullscreen"); }

std::string with_setting(std::string_view settings, std::string_view key, std::string_view value) {
    const std::string start = std::string(key) + "=";
    const SettingsLines parts = settings_lines(settings);
    std::string out(parts.mark);  // kept for the game and the player's editor
    for (const auto& line : parts.lines)
        if (!line.starts_with(start)) out += line + "\n";
    return out + start + std::string(value) + "\n";
}

GameCheats game_cheats(const fs::path& install, std::string_view saves) {
    return GameCheats{platform::game_running(), cheats_on(settings_text_or_empty(install, saves))};
}

bool game_full_screen(const fs::path& install, std::string_view saves) {
    return full_screen_in(settings_text_or_empty(install, saves));
}

Result<void> set_game_cheat(const fs::path& install, std::string_view saves, std::string_view key, bool on) {
    if (std::find(kCheatKeys.begin(), kCheatKeys.end(), key) == kCheatKeys.end())
        return std::unexpected(platform::quote_prefix(key) + " is not a cheat");
    return rewrite_setting(install, saves, key, on ? "1" : "0");
}

Result<void> set_game_full_screen(const fs::path& install, std::string_view saves, bool full) {
    return rewrite_setting(install, saves, kWindowKey, full ? "fullscreen" : "windowed");
}

}  // namespace qor::play
