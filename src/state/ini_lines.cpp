#include "state/ini_lines.h"

#include <cctype>

namespace qor::state {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string trim(std::string_view text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
    const std::string start = std::string(key) + "=";
    for (const auto& line : split_lines(text))
        if (line.starts_with(start)) return trim(std::string_view(line).substr(start.size()));
    return std::nullopt;
}

std::string with_save_lines(std::string_view game_ini, std::string_view save, std::string_view settings) {
    std::string out;
    for (const auto& line : split_lines(game_ini)) {
        if (line.starts_with("QOR_SAVE=")) out += "QOR_SAVE=" + std::string(save);
        else if (line.starts_with("QOR_SETTINGS_FILE=")) out += "QOR_SETTINGS_FILE=" + std::string(settings);
        else out += line;
        out += '\n';
    }
    return out;
}

}  // namespace qor::state
