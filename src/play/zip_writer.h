// The launcher's own small zip writer: stored (uncompressed) entries with a
// CRC-32, UTF-8 names, every entry dated 1980-01-01 00:00, no extra fields,
// comments, data descriptors or ZIP64 records. File entries are streamed, so
// an archive never has to fit in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qor::play {

namespace fs = std::filesystem;

// Without ZIP64 an archive, and so every size and offset in it, stays below
// 4 GiB, and it holds at most 65,535 entries.
inline constexpr std::uint64_t kZipByteLimit = std::uint64_t{1} << 32;
inline constexpr std::size_t kZipEntryLimit = 0xFFFF;

struct ZipEntry {
    std::string name;  // "/"-separated, UTF-8
    std::string bytes;  // the data, when it is held in memory
    std::optional<fs::path> file;  // else the regular file it is read from
    std::uint64_t size = 0;  // the data's length; for a file, as it was when listed
};

ZipEntry memory_entry(std::string name, std::string bytes);
// An entry for a regular file that can be opened for reading; none for
// anything else (a folder, a pipe, a device, a missing or unreadable file).
std::optional<ZipEntry> file_entry(std::string name, const fs::path& path);

// The CRC-32 that zip uses (ITU-T V.42); 0 for no bytes.
std::uint32_t crc32_of(std::string_view bytes);

// Refuses entries the format cannot hold; the error says why ("it would reach 4 GiB, ...").
Result<void> check_zip_limits(const std::vector<ZipEntry>& entries);

// Writes the whole archive to an open, empty file. A file entry is read up to
// the size it was listed with; one that shrank or vanished since is written
// as what could be read. The error is the limit's or the operating system's text.
Result<void> write_zip(int fd, const std::vector<ZipEntry>& entries);

}  // namespace qor::play
