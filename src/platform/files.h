// Files as the launcher reads and writes them: an owning file descriptor,
// whole-file and bounded reads, whole-file replacement that never leaves a
// half-written file behind, and the copy of one file. Errors are the operating system's
// text ("<message> (os error <n>)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

// Whether the name `path` (a link as itself) holds the file open at `fd`:
// the same device and inode.
bool same_file(int fd, const fs::path& path);

// Opens a file for reading without waiting: a named pipe with no writer
// opens at once. A folder is refused ("Is a directory").
Result<FileDescriptor> open_for_reading(const fs::path& path);

// A regular file open for reading, with its length when it was opened.
struct RegularFile {
    FileDescriptor fd;
    std::uint64_t size = 0;
};
// The same for a regular file only (links followed): a pipe, a device or a
// socket is refused too ("Invalid argument").
Result<RegularFile> open_regular_file(const fs::path& path);

// Up to `limit` bytes of the file from `offset`; fewer at the end or on a
// read error.
std::string read_range(const RegularFile& file, std::uint64_t offset, std::size_t limit);

// Writes all of `bytes` to the open file, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view bytes);

// Files that are small by nature (the launcher's JSON and TOML files,
// game.ini, settings.ini, icons, key files, themes) are read whole up to
// this size; a larger one counts as unreadable.
inline constexpr std::uint64_t kSmallFileLimit = std::uint64_t{64} << 20;

// What a read does with a link at the file's own name: follows it, or
// refuses it ("Too many levels of symbolic links") where the file must be
// the one at that name, as in what a zip held.
enum class FinalLink { Followed, Refused };

// The bytes of a regular file (open_regular_file) of at most `limit` bytes;
// a longer one is refused ("File too large").
Result<std::string> read_file_bytes(const fs::path& path, std::uint64_t limit = kSmallFileLimit,
                                    FinalLink link = FinalLink::Followed);

// The file's text when read_file_bytes reads it and it is valid UTF-8.
std::optional<std::string> read_utf8_file(const fs::path& path, std::uint64_t limit = kSmallFileLimit,
                                          FinalLink link = FinalLink::Followed);

// The same with the reason when there is none: read_file_bytes's, or
// "Invalid or incomplete multibyte or wide character" for bytes that are
// not UTF-8.
Result<std::string> read_text_file(const fs::path& path, std::uint64_t max_bytes, FinalLink link = FinalLink::Followed);

// What a command that changes a file and writes it back reads first: the
// file's bytes, or none when nothing is at the name (a missing file starts
// empty, as does one in a folder that is missing or is a file). Anything
// else there that cannot be read whole is the answer, so that what could
// not be read is never replaced. Each refusal names the file: a device, a
// pipe or a socket ("<path> is not a regular file", as
// write_file_atomically refuses them); else "<path>: <reason>" for a
// folder ("Is a directory"), a file over `limit` ("File too large"), a
// link that leads nowhere, a file that can't be opened.
Result<std::optional<std::string>> read_file_to_change(const fs::path& path, std::uint64_t limit = kSmallFileLimit);

// The same for a text file: bytes that are not UTF-8 are refused with
// read_text_file's reason, "<path>: " before it.
Result<std::optional<std::string>> read_text_to_change(const fs::path& path, std::uint64_t limit = kSmallFileLimit);

// A name beside `target` that no other writer uses at the same time:
// ".<name>.tmp-<pid>-<n>".
fs::path temp_name_beside(const fs::path& target);

// Removes from `folder` the temporaries (temp_name_beside's names) that
// writers which no longer run left, of the file names `ours` accepts.
// Entries that are folders stay.
void remove_stale_temporaries(const fs::path& folder, const std::function<bool(std::string_view name)>& ours);

// Replaces `path` with `bytes`: a temporary file in the same folder
// (temp_name_beside) is written, flushed to disk and renamed over the old
// one, so a failed or interrupted write leaves the old file as it was. What
// writers of the same file which no longer run left in the folder is
// removed. Through a link, the regular file the link names is replaced and
// the link stays; a link that leads nowhere is replaced itself. A folder
// there (or named by the link) is refused ("Is a directory"), a device, a
// pipe or a socket too ("<path> is not a regular file"); nothing is
// replaced then. The new file gets `mode` when given, else the permissions
// of the file it replaces. The folder must exist.
Result<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                   std::optional<fs::perms> mode = std::nullopt);

// For a file written bit by bit as things happen (a log): empties `path`
// as write_file_atomically replaces it (the same refusals, the same way
// through a link), then opens it for appending without waiting. Should
// something else have taken the name in between, anything but a regular
// file is refused ("<path> is not a regular file") before a byte goes to it.
Result<FileDescriptor> open_emptied_for_appending(const fs::path& path);

// Renames `from` (a link as itself, never followed) to the first of
// `name_at(1)` .. `name_at(count)` that nothing holds, never over an entry
// there. Answers the name taken; "File exists" when all are taken, else the
// operating system's text.
Result<fs::path> rename_to_free_name(const fs::path& from, int count, const std::function<fs::path(int)>& name_at);

// Makes the folder's entries (a file renamed or moved into it) reach the
// disk; a folder that does not open is passed over.
void flush_folder(const fs::path& folder);

// Copies a regular file (links followed; anything else is refused as
// open_regular_file refuses it) to `target` the same way: into a temporary
// file beside it, flushed and renamed into place with the source's
// permissions, without the flush to disk. A link at the target is
// replaced, never written through; anything else there that is no regular
// file is refused as write_file_atomically refuses it. A copy that fails
// leaves nothing behind. Copying a file onto itself is refused ("File
// exists").
Result<void> copy_file_over(const fs::path& source, const fs::path& target);

}  // namespace qor::platform
