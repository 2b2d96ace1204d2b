// Files as the launcher reads and writes them: an owning file descriptor,
// whole-file reads, whole-file replacement that never leaves a half-written
// file behind, and the copy of one file. Errors are the operating system's
// text ("<message> (os error <n>)").
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qor::platform {

namespace fs = std::filesystem;

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held (if any) and holds `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Opens a file for reading without waiting: a named pipe with no writer
// opens at once. A folder is refused ("Is a directory").
Result<FileDescriptor> open_for_reading(const fs::path& path);

// Writes all of `bytes` to the open file, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view bytes);

// The file's bytes.
Result<std::string> read_file_bytes(const fs::path& path);

// The file's text when it can be read whole and is valid UTF-8.
std::optional<std::string> read_utf8_file(const fs::path& path);

// The text of a regular file (links followed) of at most `max_bytes`, for
// names on the player's disk where anything may stand: nothing else is
// read or waited on. A folder is refused with "Is a directory", anything
// else that is no regular file with "Invalid argument", a bigger file with
// "File too large", bytes that are not UTF-8 with "Invalid or incomplete
// multibyte or wide character".
Result<std::string> read_text_file(const fs::path& path, std::size_t max_bytes);

// Replaces `path` with `bytes`: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one, so a failed or
// interrupted write leaves the old file as it was. Through a link, the file
// the link names is replaced. The new file gets `mode` when given, else the
// permissions of the file it replaces. The folder must exist.
Result<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                   std::optional<fs::perms> mode = std::nullopt);

// Copies one file's bytes over `target` (created or replaced, with the
// source's permissions).
Result<void> copy_file_over(const fs::path& source, const fs::path& target);

}  // namespace qor::platform
