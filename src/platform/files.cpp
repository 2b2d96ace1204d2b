#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

std::unexpected<std::string> os_error(int error_number) { return std::unexpected(os_error_text(error_number)); }

// A name no other writer uses at the same time: hidden, beside the target.
fs::path temp_name_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

// Through a link, the file the link names is the one replaced.
fs::path resolved_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path : real;
}

// The new file keeps the permissions of the one it replaces.
void keep_mode_of(const fs::path& old_file, int fd) {
    struct stat info {};
    if (::stat(old_file.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
}

// The rename itself reaches the disk with the folder's entry.
void flush_folder_of(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

}  // namespace

// ---- FileDescriptor ----

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

// ---- Reading ----

Result<FileDescriptor> open_for_reading(const fs::path& path) {
    // Without O_NONBLOCK a named pipe would hold the open until a writer came.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return os_error(errno);
    // Linux opens folders for reading; a folder is no file to read.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return os_error(errno);
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    return file;
}

Result<std::string> read_file_bytes(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return os_error(errno);
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        return bytes;
    }
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes || !is_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

Result<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
    auto file = open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return os_error(errno);
    if (!S_ISREG(info.st_mode)) return os_error(EINVAL);
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return os_error(EFBIG);
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(file->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        // The file may have grown since it was measured.
        if (bytes.size() > max_bytes) return os_error(EFBIG);
    }
    if (!is_utf8(bytes)) return os_error(EILSEQ);
    return bytes;
}

// ---- Writing ----

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                   std::optional<fs::perms> mode) {
    // An empty path or one ending in a separator names no file to replace.
    if (path.filename().empty()) return os_error(path.empty() ? ENOENT : EISDIR);
    const fs::path target = resolved_target(path);
    const fs::path temp = temp_name_beside(target);
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return os_error(errno);
    if (mode) ::fchmod(file.get(), static_cast<mode_t>(*mode));
    else keep_mode_of(target, file.get());
    auto written = write_all(file.get(), bytes);
    if (written && ::fsync(file.get()) != 0) written = os_error(errno);
    if (::close(file.release()) != 0 && written) written = os_error(errno);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = os_error(errno);
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    flush_folder_of(target);
    return {};
}

Result<void> copy_file_over(const fs::path& source, const fs::path& target) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return os_error(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return os_error(errno);
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    // Copying a file over itself would empty it.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)
        return os_error(EEXIST);
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
    if (!out) return os_error(errno);
    Result<void> copied;
    char buffer[1 << 16];
    while (copied) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) copied = os_error(errno);
        if (n <= 0) break;
        copied = write_all(out.get(), std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (::close(out.release()) != 0 && copied) copied = os_error(errno);
    return copied;
}

}  // namespace qor::platform
