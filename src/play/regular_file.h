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

// A regular file open for reading; closed with the object.
class RegularFile {
public:
    // None for anything but a regular file that can be opened for reading
    // (links followed).
    static std::optional<RegularFile> open(const std::filesystem::path& path);
    int fd() const { return file_.get(); }
    // Its length when it was opened.
    std::uint64_t size() const { return size_; }
    // Up to `limit` bytes from `offset`; fewer at the end or on a read error.
    std::string read_range(std::uint64_t offset, std::size_t limit) const;

private:
    RegularFile(platform::FileDescriptor file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    platform::FileDescriptor file_;
    std::uint64_t size_ = 0;
};

}  // namespace qor::play
