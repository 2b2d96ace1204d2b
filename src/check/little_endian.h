// Little-endian integers inside byte strings; the caller checks the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qor::check {

template <class Number>
Number little_endian(std::string_view bytes, std::size_t at) {
    Number value = 0;
    for (std::size_t i = sizeof(Number); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace qor::check
