#include "state/icon_file.h"

#include <cstdint>

namespace qor::state {

namespace {

std::uint32_t u32_at(std::string_view bytes, std::uint64_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

std::optional<std::string_view> first_png_in_ico(std::string_view ico) {
    static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
    const std::uint64_t length = ico.size();
    if (length < 22) return std::nullopt;
    const std::uint64_t count = static_cast<unsigned char>(ico[4]) | (static_cast<unsigned char>(ico[5]) << 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (length < 22 + 16 * i) break;  // this entry and all after it lie past the end
        const std::uint64_t entry = 6 + 16 * i;
        const std::uint64_t size = u32_at(ico, entry + 8);
        const std::uint64_t offset = u32_at(ico, entry + 12);
        if (offset + size > length || length - offset < 8) continue;
        if (ico.substr(offset, 8) != kPngSignature) continue;
        return ico.substr(offset, size);
    }
    return std::nullopt;
}

}  // namespace qor::state
