#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/platform.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

std::unexpected<std::string> os_error(int error_number) { return std::unexpected(os_error_text(error_number)); }

// A file opened for reading without waiting, with what fstat says of it.
struct OpenedFile {
    FileDescriptor file;
    struct stat info {};
};

Result<OpenedFile> open_and_stat(const fs::path& path) {
    // Without O_NONBLOCK a named pipe would hold the open until a writer came.
    OpenedFile opened{FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
    if (!opened.file) return os_error(errno);
    if (::fstat(opened.file.get(), &opened.info) != 0) return os_error(errno);
    // Linux opens folders for reading; a folder is no file to read.
    if (S_ISDIR(opened.info.st_mode)) return os_error(EISDIR);
    return opened;
}

// A pipe, a device or a socket where a file should be is refused unread.
Result<OpenedFile> open_regular(const fs::path& path) {
    auto opened = open_and_stat(path);
    if (opened && !S_ISREG(opened->info.st_mode)) return os_error(EINVAL);
    return opened;
}

// ---- Temporaries ----

constexpr std::string_view kTempMark = ".tmp-";

// A name no other writer uses at the same time: ".<name>.tmp-<pid>-<n>", beside the target.
fs::path temp_name_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / ("." + target.filename().string() + std::string(kTempMark) +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id in a temporary's name; none for any other name.
std::optional<pid_t> temp_writer(std::string_view name) {
    const auto mark = name.rfind(kTempMark);
    if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2) return std::nullopt;
    name.remove_prefix(mark + kTempMark.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || !all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1)))
        return std::nullopt;
    return read_number<pid_t>(name.substr(0, dash));
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Whether this process writes into `folder` for the first time. Temporaries
// are left only by writers that have ended, so one look per folder is
// enough, and a folder filled with many files is not listed for each.
bool first_write_into(const fs::path& folder) {
    static std::mutex lock;
    static std::set<fs::path> seen;
    std::lock_guard guard(lock);
    return seen.insert(folder).second;
}

// A writer killed between making its temporary and renaming it leaves the
// temporary behind: those of writers that no longer run go. One whose
// process id was taken again stays, which costs only its space.
void remove_stale_temporaries(const fs::path& folder) {
    if (!first_write_into(folder)) return;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        const auto writer = temp_writer(listing->path().filename().native());
        if (!writer || *writer <= 0 || *writer == ::getpid() || process_runs(*writer)) continue;
        std::error_code ignored;
        fs::remove(listing->path(), ignored);
    }
}

// Through a link, the file the link names is the one replaced.
fs::path resolved_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path : real;
}

// The permissions of the file there now, when there is one.
std::optional<mode_t> mode_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

// How a new file takes the place of the target: its permissions (when
// set), and whether it reaches the disk before the rename.
struct Replacement {
    std::optional<mode_t> mode;
    bool flushed = true;
};

// Makes `target` out of what `fill` writes into a fresh temporary beside it,
// then renamed over the target, which a failure anywhere leaves as it was.
Result<void> replace_with_temporary(const fs::path& target, const Replacement& how,
                                                        const std::function<Result<void>(int)>& fill) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    remove_stale_temporaries(folder);
    const fs::path temp = temp_name_beside(target);
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return os_error(errno);
    if (how.mode) ::fchmod(file.get(), *how.mode);
    auto written = fill(file.get());
    if (written && how.flushed && ::fsync(file.get()) != 0) written = os_error(errno);
    if (::close(file.release()) != 0 && written) written = os_error(errno);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = os_error(errno);
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (how.flushed) flush_folder(folder);  // the rename itself reaches the disk
    return {};
}

// Writes the rest of `from` to `to`.
Result<void> copy_bytes(int from, int to) {
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        if (n == 0) return {};
        if (auto written = write_all(to, std::string_view(buffer, static_cast<size_t>(n))); !written) return written;
    }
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
    auto opened = open_and_stat(path);
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->file);
}

Result<RegularFile> open_regular_file(const fs::path& path) {
    auto opened = open_regular(path);
    if (!opened) return std::unexpected(opened.error());
    return RegularFile{std::move(opened->file), static_cast<std::uint64_t>(opened->info.st_size)};
}

std::string read_range(const RegularFile& file, std::uint64_t offset, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::pread(file.fd.get(), bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

Result<std::string> read_file_bytes(const fs::path& path, std::uint64_t limit) {
    auto opened = open_regular(path);
    if (!opened) return std::unexpected(opened.error());
    const auto size = static_cast<std::uint64_t>(opened->info.st_size);
    if (size > limit) return os_error(EFBIG);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(opened->file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        if (n == 0) return bytes;
        // A file that grows while it is read (or says it is empty, as /proc
        // files do) is held to the same limit.
        if (bytes.size() + static_cast<std::uint64_t>(n) > limit) return os_error(EFBIG);
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

Result<std::string> read_text_file(const fs::path& path, std::uint64_t max_bytes) {
    auto bytes = read_file_bytes(path, max_bytes);
    if (bytes && !is_utf8(*bytes)) return os_error(EILSEQ);
    return bytes;
}

std::optional<std::string> read_utf8_file(const fs::path& path, std::uint64_t limit) {
    auto text = read_text_file(path, limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// ---- Writing ----

void flush_folder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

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
    const auto new_mode = mode ? std::optional(static_cast<mode_t>(*mode)) : mode_of(target);
    return replace_with_temporary(target, {new_mode}, [&](int fd) { return write_all(fd, bytes); });
}

Result<void> copy_file_over(const fs::path& source, const fs::path& target) {
    auto from = open_regular(source);
    if (!from) return std::unexpected(from.error());
    // Copying a file onto itself would gain nothing and is taken for a mistake.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == from->info.st_dev &&
        existing.st_ino == from->info.st_ino)
        return os_error(EEXIST);
    // Copies come many at a time (a save folder, game code): a flush to disk
    // for each would make them many times slower.
    return replace_with_temporary(target, {from->info.st_mode & 07777, false},
                                  [&](int to) { return copy_bytes(from->file.get(), to); });
}

}  // namespace qor::platform
