/*
 * Reads and rewrites "KEY=value" lines one line at a time, matching a key only at the start of a
 * line with "=" directly after it.
 */
#include "state/ini_lines.h"

#include "platform/text.h"

namespace qor::state {

using platform::split_lines;

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
    // Example: key "QOR_SAVE" matches "QOR_SAVE= x " and gives "x", but not "QOR_SAVEDIR=1" or "
    // QOR_SAVE=x".
    const std::string start = std::string(key) + "=";
    for (const auto& line : split_lines(text))
        if (line.starts_with(start))
            return std::string(platform::trim_ascii_space(std::string_view(line).substr(start.size())));
    return std::nullopt;
}

std::string with_save_lines(std::string_view game_ini, std::string_view save, std::string_view settings) {
    std::string out;
    for (const auto& line : split_lines(game_ini)) {
        // A matching line is replaced whole; each line ends in LF, whatever the input used.
        if (line.starts_with("QOR_SAVE=")) out += "QOR_SAVE=" + std::string(save);
        else if (line.starts_with("QOR_SETTINGS_FILE=")) out += "QOR_SETTINGS_FILE=" + std::string(settings);
        else out += line;
        out += '\n';
    }
    return out;
}

}  // namespace qor::state
