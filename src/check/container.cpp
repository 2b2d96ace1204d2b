/*
 * Reads just enough of an NSP or XCI file to list the entries of its game partition.
 * open_container first tries a PFS0 header at offset 0. Otherwise it looks for the card magic at
 * each possible image start and follows the root HFS0 partition to its "secure" entry.
 * read_partition reads the 16-byte header, checks the magic and the limits, then reads the entry
 * and string tables in one call. It also turns entry offsets into absolute file offsets. read_at
 * loops over pread until every byte arrives.
 */
#include "check/container.h"

#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/text.h"

namespace qor::check {

namespace {

constexpr std::string_view kPfs0Magic = "PFS0";
constexpr std::string_view kHfs0Magic = "HFS0";
constexpr std::string_view kCardMagic = "HEAD";
constexpr std::uint64_t kCardMagicOffset = 0x100;
constexpr std::uint64_t kRootPartitionOffsetField = 0x130;
constexpr std::uint64_t kRootPartitionOffsetBytes = 8;
// Some dumps keep 0x1000 bytes (the key area) in front of the card header.
constexpr std::uint64_t kImageStarts[] = {0, 0x1000};
constexpr std::uint64_t kPartitionHeaderBytes = 16;

// A partition entry's fields, from the start of its entry; the rest of an
// HFS0 entry (hash data) is not read.
constexpr std::size_t kEntryDataOffsetField = 0;
constexpr std::size_t kEntryDataSizeField = 8;
constexpr std::size_t kEntryNameOffsetField = 16;
// The partition header's magic, then its fields.
constexpr std::size_t kHeaderMagicBytes = 4;
constexpr std::size_t kHeaderEntryCountField = 4;
constexpr std::size_t kHeaderStringTableSizeField = 8;

std::uint32_t le32(std::string_view bytes, std::size_t at) { return platform::little_endian<std::uint32_t>(bytes, at); }
std::uint64_t le64(std::string_view bytes, std::size_t at) { return platform::little_endian<std::uint64_t>(bytes, at); }

// A name runs from its offset to the first zero byte or the table's end.
std::string table_name(std::string_view table, std::uint32_t offset) {
    // An offset past the table gives an empty name; a name with no zero byte runs to the table's
    // end.
    if (offset >= table.size()) return {};
    std::string_view rest = table.substr(offset);
    return platform::valid_utf8(rest.substr(0, rest.find('\0')));
}

Result<Container> open_card_image(const platform::FileDescriptor& file, std::uint64_t start) {
    auto root_field = read_at(file, start + kRootPartitionOffsetField, kRootPartitionOffsetBytes);
    if (!root_field) return std::unexpected(root_field.error());
    // The root offset is relative to the image start: with a 0x1000-byte prefix the field is read
    // at 0x1130, and the partition is read at 0x1000 plus its value.
    auto root = read_partition(file, start + le64(*root_field, 0), kHfs0Magic, kHfs0EntryBytes);
    if (!root) return std::unexpected("its partition table is damaged");
    for (const auto& entry : *root) {
        // The first entry named "secure" is used; its offset is already absolute.
        if (entry.name != "secure") continue;
        auto game = read_partition(file, entry.offset, kHfs0Magic, kHfs0EntryBytes);
        if (!game) return std::unexpected("its game partition is damaged");
        return Container{std::move(*game), true};
    }
    return std::unexpected("it has no game partition");
}

}  // namespace

Result<std::string> read_at(const platform::FileDescriptor& file, std::uint64_t offset, std::uint64_t count) {
    // Keeps offset + count within off_t's range; for example, offset INT64_MAX with count 1 is
    // refused and reported like a short file.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || count > static_cast<std::uint64_t>(INT64_MAX) - offset)
        return std::unexpected("it ends early");
    // The whole count is allocated up front. Callers here keep it small: 8 bytes, a bounded
    // partition table, or an entry under its limit.
    std::string bytes(count, '\0');
    std::uint64_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(file.get(), bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return std::unexpected(platform::os_error_text(errno));
        }
        // End of file before `count` bytes.
        if (got == 0) return std::unexpected("it ends early");
        done += static_cast<std::uint64_t>(got);
    }
    return bytes;
}

std::optional<std::vector<PartitionEntry>> read_partition(const platform::FileDescriptor& file, std::uint64_t offset,
                                                          std::string_view magic, std::uint32_t entry_bytes) {
    auto header = read_at(file, offset, kPartitionHeaderBytes);
    // A short header or the wrong magic both mean no partition.
    if (!header || std::string_view(*header).substr(0, kHeaderMagicBytes) != magic) return std::nullopt;
    std::uint32_t count = le32(*header, kHeaderEntryCountField);
    std::uint32_t table_bytes = le32(*header, kHeaderStringTableSizeField);
    // The limits bound the single read below to at most 4096 × entry_bytes + 1 MiB.
    if (count > kMaxPartitionEntries || table_bytes > kMaxStringTableBytes) return std::nullopt;
    std::uint64_t entries_bytes = std::uint64_t{count} * entry_bytes;
    auto tables = read_at(file, offset + kPartitionHeaderBytes, entries_bytes + table_bytes);
    if (!tables) return std::nullopt;
    // The string table follows the entries directly.
    std::string_view strings = std::string_view(*tables).substr(entries_bytes);
    // The data area starts after the string table; entry data offsets are relative to it.
    std::uint64_t data_base = offset + kPartitionHeaderBytes + entries_bytes + table_bytes;
    std::vector<PartitionEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = std::size_t{i} * entry_bytes;
        entries.push_back({table_name(strings, le32(*tables, at + kEntryNameOffsetField)),
                           data_base + le64(*tables, at + kEntryDataOffsetField),
                           le64(*tables, at + kEntryDataSizeField)});
    }
    return entries;
}

Result<Container> open_container(const fs::path& path) {
    auto file = platform::open_for_reading(path);
    if (!file) return std::unexpected("can't open it (" + file.error() + ")");
    if (auto entries = read_partition(*file, 0, kPfs0Magic, kPfs0EntryBytes))
        return Container{std::move(*entries), false};
    for (std::uint64_t start : kImageStarts) {
        auto magic = read_at(*file, start + kCardMagicOffset, kCardMagic.size());
        // The first start whose magic matches decides the result; a damaged image there is not
        // retried at the next start.
        if (magic && *magic == kCardMagic) return open_card_image(*file, start);
    }
    return std::unexpected("it isn't an NSP or XCI");
}

std::optional<std::string> read_entry(const fs::path& path, const PartitionEntry& entry, std::uint64_t limit) {
    // The size is checked before opening. Each call opens the file anew, because a Container holds
    // no open file.
    if (entry.size > limit) return std::nullopt;
    auto file = platform::open_for_reading(path);
    if (!file) return std::nullopt;
    auto bytes = read_at(*file, entry.offset, entry.size);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace qor::check
