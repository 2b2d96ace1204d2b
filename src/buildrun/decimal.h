// Decimal numbers as the builder's protocol, versions and the protocol
// probe write them: one optional "+" (and "-" for signed types), then ASCII
// digits only, within the type's range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace qor::build {

template <class T>
std::optional<T> read_decimal(std::string_view text) {
    bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace qor::build
