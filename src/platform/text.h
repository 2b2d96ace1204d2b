// Text and byte helpers the whole launcher shares: UTF-8, ASCII case,
// lines, trims, numbers written in text and little-endian numbers in bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

// ---- UTF-8 ----

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view bytes);
// The bytes made valid UTF-8: each byte that starts no well-formed
// sequence becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

// ---- Values in messages ----

// How much of a value a message quotes: a key, a name, a JSON value; a path.
inline constexpr std::size_t kQuotedValueBytes = 64;
inline constexpr std::size_t kQuotedPathBytes = 256;

// The value as a message quotes it: whole when it has at most `max_bytes`
// bytes; otherwise its first characters that fit in them, then "...".
std::string quote_prefix(std::string_view value, std::size_t max_bytes = kQuotedValueBytes);

// ---- ASCII case ----

// ASCII letters lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// ---- Lines and trims ----

// The text's lines: split at line feeds, a carriage return ending a line
// dropped. A text ending in a line feed has no empty last line.
std::vector<std::string> split_lines(std::string_view text);

// ASCII white space (space, \t, \n, \v, \f, \r) removed at both ends.
std::string_view trim_ascii_space(std::string_view text);

// Every Unicode White_Space character removed, as the readers of versions,
// protocol numbers and config lines see white space: at both ends, or at
// the start only. A byte that starts no well-formed sequence is no space.
std::string_view trim_space(std::string_view text);
std::string_view trim_space_start(std::string_view text);
// The words of the text, split at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_space(std::string_view text);
// The parts with the separator between each two (empty parts included).
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// ---- Numbers ----

// A whole number in the given base: one optional "+" (and "-" for signed
// types), then digits only, within the type's range.
template <class Number>
std::optional<Number> read_number(std::string_view text, int base = 10) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The little-endian number at `at` inside the bytes; the caller checks the length.
template <class Number>
Number little_endian(std::string_view bytes, std::size_t at) {
    Number value = 0;
    for (std::size_t i = sizeof(Number); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace qor::platform
