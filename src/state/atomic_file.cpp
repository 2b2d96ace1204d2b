/*
 * Replaces a file whole by writing a hidden, uniquely named temporary beside it, giving it the old
 * file's permission bits, syncing it, renaming it over the target and then syncing the folder, and
 * reads files whole. write_file_atomically hands the byte loop to write_all, and read_utf8_file
 * builds on read_file_bytes. Any failure before or at the rename unlinks the temporary, so the old
 * file is left as it was.
 */
#include "state/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace qor::state {

namespace fs = std::filesystem;
using platform::os_error_text;

namespace {

// A name no other writer uses at the same time: hidden, beside the target.
fs::path temp_name_beside(const fs::path& target) {
    // Shared by every thread of the process: fetch_add gives each call its own number and the
    // process id separates processes. Example: target config.toml, pid 4120, third call gives
    // ".config.toml.tmp-4120-2".
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

// Through a link, the file the link names is the one replaced.
fs::path resolved_target(const fs::path& path) {
    std::error_code ec;
    // Only a link is resolved; a plain path, or one whose status can't be read, is replaced as
    // given.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    // weakly_canonical also works when the link's target does not exist yet; on an error the link
    // itself is replaced.
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path : real;
}

// The new file keeps the permissions of the one it replaces.
void keep_mode_of(const fs::path& old_file, int fd) {
    struct stat info {};
    // Keeps the permission, setuid, setgid and sticky bits; with no old file, stat fails and the
    // open mode 0666 less the umask stays.
    if (::stat(old_file.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
    // An empty path or one ending in a separator names no file to replace.
    if (path.filename().empty()) return std::unexpected(os_error_text(path.empty() ? ENOENT : EISDIR));
    const fs::path target = resolved_target(path);
    const fs::path temp = temp_name_beside(target);
    // O_EXCL makes the open fail instead of reusing a file that already has this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    keep_mode_of(target, fd);
    auto written = write_all(fd, bytes);
    // The bytes must be on disk before the rename makes them the file's content.
    if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
    // close's error is recorded only when nothing failed before it, so the first error is the one
    // answered.
    if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
    // rename replaces the target in one step; this is why the temporary lies in the same folder as
    // the target.
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = std::unexpected(os_error_text(errno));
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The rename itself reaches the disk with the folder's entry.
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A failure to open or sync the folder is not reported, because the new content is already in
    // place.
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; remove_prefix drops what it took and the loop
        // writes the rest.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::expected<std::string, std::string> read_file_bytes(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // errno is saved before close, which could change it; a zero read is the end of the file.
        int error = n < 0 ? errno : 0;
        ::close(fd);
        if (error) return std::unexpected(os_error_text(error));
        return bytes;
    }
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    // The text is taken only when platform::valid_utf8 gives back exactly the bytes that were
    // read.
    if (!bytes || platform::valid_utf8(*bytes) != *bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace qor::state
