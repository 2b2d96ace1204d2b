#include "state/icon_file.h"

#include <cstdint>

#include "platform/text.h"

namespace qor::state {

namespace {

using platform::little_endian;

// The directory: a header with the entry count, then one entry per image.
constexpr std::uint64_t kHeaderBytes = 6;
constexpr std::uint64_t kEntryBytes = 16;
constexpr std::uint64_t kCountField = 4;
// An entry's fields, from the start of its entry.
constexpr std::uint64_t kEntrySizeField = 8;
constexpr std::uint64_t kEntryOffsetField = 12;

}  // namespace

std::optional<std::string_view> first_png_in_ico(std::string_view ico) {
    static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
    const std::uint64_t length = ico.size();
    if (length < kHeaderBytes + kEntryBytes) return std::nullopt;
    const std::uint64_t count = little_endian<std::uint16_t>(ico, kCountField);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (length < kHeaderBytes + kEntryBytes * (i + 1)) break;  // this entry and all after it lie past the end
        const std::uint64_t entry = kHeaderBytes + kEntryBytes * i;
        const std::uint64_t size = little_endian<std::uint32_t>(ico, entry + kEntrySizeField);
        const std::uint64_t offset = little_endian<std::uint32_t>(ico, entry + kEntryOffsetField);
        if (offset + size > length || length - offset < kPngSignature.size()) continue;
        if (ico.substr(offset, kPngSignature.size()) != kPngSignature) continue;
        return ico.substr(offset, size);
    }
    return std::nullopt;
}

}  // namespace qor::state
