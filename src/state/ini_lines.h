// game.ini and other settings files as lines of text: "KEY=value" lines
// read and set, nothing else touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor::state {

// The value of the first line "KEY=value" (key followed directly by "="),
// trimmed at both ends; none without such a line.
std::optional<std::string> ini_value(std::string_view text, std::string_view key);

// game.ini's text with its QOR_SAVE and QOR_SETTINGS_FILE lines set to the
// given values: LF line ends and a final line feed; a key without a line
// gets none.
std::string with_save_lines(std::string_view game_ini, std::string_view save, std::string_view settings);

}  // namespace qor::state
