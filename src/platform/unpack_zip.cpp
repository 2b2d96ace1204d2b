// Zips unpacked with bsdtar.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

// The writes that fail for want of room: no space left, a quota, a
// file-size limit.
constexpr int kFullDiskErrors[] = {ENOSPC, EDQUOT, EFBIG};

// Of bsdtar's messages only the start is kept: its first failure is the
// one answered. The rest is read and dropped, so it never waits on a full
// pipe.
constexpr std::size_t kKeptMessageBytes = 64 * 1024;

std::string read_messages(int fd) {
    std::string kept;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kept;
        kept.append(buffer, std::min(static_cast<std::size_t>(n), kKeptMessageBytes - kept.size()));
    }
}

// bsdtar ends the line of a failed write with ": <the system's text>".
std::optional<int> full_disk_error(std::string_view messages) {
    for (const auto& line : split_lines(messages))
        for (int error : kFullDiskErrors)
            if (line.ends_with(std::string(": ") + std::strerror(error))) return error;
    return std::nullopt;
}

}  // namespace

Result<void> unpack_zip(const FileDescriptor& zip, const fs::path& folder, std::string_view failed) {
    // bsdtar reads the zip from its standard input, a regular file it can
    // seek in as it would in a zip named on its command line.
    if (::lseek(zip.get(), 0, SEEK_SET) != 0) return std::unexpected(std::string(failed));
    // bsdtar refuses entries with ".." and strips a leading "/", so nothing
    // lands outside the folder.
    auto child = spawn_child(ChildSpec{.program = system_tool_path("bsdtar"),
                                       .args = {"-xf", "-", "-C", folder.string()},
                                       .in = zip.get(),
                                       .err = Stream::Pipe});
    if (!child) return std::unexpected(std::string(failed));
    const std::string messages = read_messages(child->err_fd);
    close_child_pipes(*child);
    const int exit_code = wait_child(*child);
    if (exit_code == 0) return {};
    // A write past the file-size limit ends the writer, unless it ignores the signal.
    if (exit_code == 128 + SIGXFSZ) return std::unexpected(os_error_text(EFBIG));
    if (auto error = full_disk_error(messages)) return std::unexpected(os_error_text(*error));
    return std::unexpected(std::string(failed));
}

Result<void> unpack_zip(const fs::path& zip, const fs::path& folder, std::string_view failed) {
    auto file = open_regular_file(zip);
    if (!file) return std::unexpected(std::string(failed));
    return unpack_zip(file->fd, folder, failed);
}

}  // namespace qor::platform
