// Reading the player's files without waiting on a pipe or a device put where
// a file was expected, and never more than a bound at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qor::play {

struct RegularFile {
    platform::FileDescriptor fd;
    std::uint64_t size = 0;  // its length when it was opened
};

// None for anything but a regular file that opens for reading (links followed).
std::optional<RegularFile> open_regular_file(const std::filesystem::path& path);

// Up to `limit` bytes from `offset`; fewer at the end or on a read error.
std::string read_range(const RegularFile& file, std::uint64_t offset, std::size_t limit);

}  // namespace qor::play
