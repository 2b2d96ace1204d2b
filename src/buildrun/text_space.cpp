#include "buildrun/text_space.h"

#include <cstdint>

namespace qor::build {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character starting at `pos` and its length in bytes; a byte that does
// not start a well-formed sequence counts as one character of its own.
std::pair<char32_t, size_t> char_at(std::string_view text, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || pos + length > text.size()) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    return {c, length};
}

// Length of the white-space character that starts at `pos`; 0 when none.
size_t space_at(std::string_view text, size_t pos) {
    auto [c, length] = char_at(text, pos);
    return is_white_space(c) ? length : 0;
}

// Length of the white-space character that ends at `end`; 0 when none.
size_t space_before(std::string_view text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [c, length] = char_at(text, start);
    return start + length == end && is_white_space(c) ? length : 0;
}

}  // namespace

std::string_view trim_space_start(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = space_at(text, pos);
        if (length == 0) break;
        pos += length;
    }
    return text.substr(pos);
}

std::string_view trim_space(std::string_view text) {
    text = trim_space_start(text);
    size_t end = text.size();
    while (end > 0) {
        size_t length = space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split_space(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0, word_start = 0;
    while (pos < text.size()) {
        size_t length = space_at(text, pos);
        if (length == 0) {
            pos += char_at(text, pos).second;
            continue;
        }
        if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
        pos += length;
        word_start = pos;
    }
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    return words;
}

}  // namespace qor::build
