// The three lines of the game's settings.ini that the launcher shares with
// the game's own menu: the two cheats and whether the game opens full
// screen. Every other line belongs to the game and stays as it is.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qor::play {

namespace fs = std::filesystem;

// The cheat keys, in their fixed order.
inline constexpr std::array<std::string_view, 2> kCheatKeys{"QOR_CHEAT_CRANK", "QOR_CHEAT_COINS"};

// The answer of `game_cheats`.
struct GameCheats {
    bool running = false;
    std::vector<std::string> on;  // the cheat keys that are on, in the fixed order
};
Json to_json(const GameCheats& cheats);

// The settings file's text, when it is a regular file of UTF-8 text of a
// sane size; the error is the system's text.
Result<std::string> read_settings_file(const fs::path& file);

// What the settings file's text says. Text that cannot be read counts as
// empty; a byte order mark at the start is no part of the first line.
std::vector<std::string> cheats_on(std::string_view settings);
// The settings file's lines (split_lines), a byte order mark at the start
// no part of the first.
std::vector<std::string> settings_file_lines(std::string_view settings);
bool full_screen_in(std::string_view settings);

// The file's lines without those beginning with `key` + "=", then `key` +
// "=" + `value`, joined by line feeds with one at the end; a byte order
// mark the text began with begins it again.
std::string with_setting(std::string_view settings, std::string_view key, std::string_view value);

// The commands, on the settings.ini that save_paths gives for the install.
GameCheats game_cheats(const fs::path& install, std::string_view saves);
bool game_full_screen(const fs::path& install, std::string_view saves);
// Refused with "<key> is not a cheat" or "Close the game first."; a file
// that exists but is not readable UTF-8 text is refused with its read error
// and left as it is; otherwise the system's text of a failed write.
Result<void> set_game_cheat(const fs::path& install, std::string_view saves, std::string_view key, bool on);
Result<void> set_game_full_screen(const fs::path& install, std::string_view saves, bool full);

}  // namespace qor::play
