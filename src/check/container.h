// Game containers: NSP files (one PFS0 partition at the start) and XCI card
// images (HFS0 partitions). Only partition headers and small entries are
// read; nothing is unpacked or decrypted. Every read is bounds-checked.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace qor::check {

namespace fs = std::filesystem;

// One file inside a container.
struct PartitionEntry {
    std::string name;  // from the string table, invalid UTF-8 replaced
    std::uint64_t offset = 0;  // absolute offset of the data in the container file
    std::uint64_t size = 0;  // bytes

    bool operator==(const PartitionEntry&) const = default;
};

// An opened game file. It holds no open file: later reads open it anew.
struct Container {
    std::vector<PartitionEntry> entries;  // the NSP's entries, or the XCI's secure partition's
    bool is_xci = false;
};

inline constexpr std::uint32_t kMaxPartitionEntries = 4096;
inline constexpr std::uint32_t kMaxStringTableBytes = 0x100000;
inline constexpr std::uint32_t kPfs0EntryBytes = 24;
inline constexpr std::uint32_t kHfs0EntryBytes = 64;
inline constexpr std::uint64_t kTicketLimit = 4096;
inline constexpr std::uint64_t kMetadataLimit = 0x10000;

// Exactly `count` bytes from `offset`; a file that ends early is an error.
Result<std::string> read_at(const platform::FileDescriptor& file, std::uint64_t offset, std::uint64_t count);

// The entries of the PFS0 or HFS0 partition at `offset`; none when it
// can't be read or breaks a limit.
std::optional<std::vector<PartitionEntry>> read_partition(const platform::FileDescriptor& file, std::uint64_t offset,
                                                          std::string_view magic, std::uint32_t entry_bytes);

// Opens an NSP or XCI. The error completes "This file can't be used: ".
Result<Container> open_container(const fs::path& path);

// An entry's bytes; none when it is larger than `limit` or can't be read.
std::optional<std::string> read_entry(const fs::path& path, const PartitionEntry& entry, std::uint64_t limit);

}  // namespace qor::check
