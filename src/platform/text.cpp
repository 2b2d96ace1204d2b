/*
 * Implements the UTF-8, message-quoting, ASCII-case, line, trim and word helpers. One decoder,
 * utf8_sequence_length, underlies them. is_utf8 and valid_utf8 walk the bytes with it, and
 * quote_prefix cuts only between sequences. char_at turns a sequence into a code point, so
 * space_at and space_before can test Unicode white space going forward and backward. A byte that
 * starts no well-formed sequence always counts as one character of length one.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace qor::platform {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `p`; 0 when none.
size_t utf8_sequence_length(const unsigned char* p, size_t available) {
    // Callers pass a position inside the text, so `available` is at least one and the lead byte is
    // read unchecked.
    unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    size_t length;
    // Leads C0, C1 and F5 and up are refused. The narrowed second-byte bounds refuse overlong
    // forms after E0 and F0, surrogates after ED and code points past U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    // `available` is checked before p[1] is read, so a cut-off sequence such as E2 82 at the end
    // yields 0.
    if (available < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character starting at `pos` and its length in bytes; a byte that does
// not start a well-formed sequence counts as one character of its own.
std::pair<char32_t, size_t> char_at(std::string_view text, size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    size_t length = utf8_sequence_length(p, text.size() - pos);
    // ASCII, and any byte that starts no sequence, comes back as its own byte value with length 1.
    if (length <= 1) return {p[0], 1};
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2 to 4. For C3 A9 it
    // gives 3, then (3 << 6) | 0x29 = U+00E9.
    char32_t c = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return {c, length};
}

// Length of the white-space character that starts at `pos`; 0 when none.
size_t space_at(std::string_view text, size_t pos) {
    auto [c, length] = char_at(text, pos);
    return is_white_space(c) ? length : 0;
}

// Length of the white-space character that ends at `end`; 0 when none.
size_t space_before(std::string_view text, size_t end) {
    // Callers pass end > 0. It steps back over at most three continuation bytes and accepts only a
    // character ending exactly at `end`. For 61 E3 80 80 with end 4, start reaches 1 and finds
    // U+3000 of length 3.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [c, length] = char_at(text, start);
    return start + length == end && is_white_space(c) ? length : 0;
}

}  // namespace

// ---- UTF-8 ----

bool is_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size(), i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            // memcpy reads eight bytes with no alignment need, and the mask tests each byte's high
            // bit. After a non-ASCII block only one sequence is checked before the next block is
            // tried.
            std::uint64_t block;
            std::memcpy(&block, p + i, 8);
            if ((block & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t length = utf8_sequence_length(p + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string valid_utf8(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        // Each bad byte is replaced on its own, so a cut-off E2 82 becomes two U+FFFD.
        size_t length = utf8_sequence_length(p + i, bytes.size() - i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

// ---- Values in messages ----

std::string quote_prefix(std::string_view value, std::size_t max_bytes) {
    if (value.size() <= max_bytes) return std::string(value);
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    size_t cut = 0;
    // No end check is needed: the value is longer than max_bytes, so some character crosses the
    // limit first. For max 4 and "aé€" the cut is 3, giving "aé...". The dots come on top of
    // max_bytes.
    while (true) {
        // A byte that starts no well-formed sequence counts as a character of its own.
        const size_t length = std::max<size_t>(1, utf8_sequence_length(p + cut, value.size() - cut));
        if (cut + length > max_bytes) break;
        cut += length;
    }
    return std::string(value.substr(0, cut)) + "...";
}

// ---- ASCII case ----

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// ---- Lines and trims ----

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // "a\r\nb\n" gives "a" and "b", and a lone "\n" gives one empty line. Only one carriage
        // return per line is dropped.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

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
    // Trailing white space is found backward through space_before, and each match steps `end` back
    // by its byte length.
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
            // Non-space characters are stepped over whole, so a word never ends inside a multibyte
            // sequence.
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

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace qor::platform
