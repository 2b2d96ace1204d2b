#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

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

Result<OpenedFile> open_and_stat(const fs::path& path, FinalLink link = FinalLink::Followed) {
    // Without O_NONBLOCK a named pipe would hold the open until a writer came.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link == FinalLink::Refused ? O_NOFOLLOW : 0);
    OpenedFile opened{FileDescriptor(::open(path.c_str(), flags))};
    if (!opened.file) return os_error(errno);
    if (::fstat(opened.file.get(), &opened.info) != 0) return os_error(errno);
    // Linux opens folders for reading; a folder is no file to read.
    if (S_ISDIR(opened.info.st_mode)) return os_error(EISDIR);
    return opened;
}

// A pipe, a device or a socket where a file should be is refused unread.
Result<OpenedFile> open_regular(const fs::path& path, FinalLink link = FinalLink::Followed) {
    auto opened = open_and_stat(path, link);
    if (opened && !S_ISREG(opened->info.st_mode)) return os_error(EINVAL);
    return opened;
}

std::unexpected<std::string> not_a_regular_file(const fs::path& shown) {
    return std::unexpected(path_text(shown) + " is not a regular file");
}

// The rewrite reader's refusals name the file the command was to change.
std::unexpected<std::string> refused_to_change(const fs::path& path, std::string_view reason) {
    return std::unexpected(path_text(path) + ": " + std::string(reason));
}

// The rest of an open file, refused once it passes `limit` bytes.
Result<std::string> read_to_end(const OpenedFile& opened, std::uint64_t limit) {
    const auto size = static_cast<std::uint64_t>(opened.info.st_size);
    if (size > limit) return os_error(EFBIG);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(opened.file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        if (n == 0) return bytes;
        // A file that grows while it is read (or says it is empty, as /proc
        // files do) is held to the same limit.
        if (bytes.size() + static_cast<std::uint64_t>(n) > limit) return os_error(EFBIG);
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

Result<std::string> utf8_only(Result<std::string> bytes) {
    if (bytes && !is_utf8(*bytes)) return os_error(EILSEQ);
    return bytes;
}

// ---- Temporaries ----

constexpr std::string_view kTempMark = ".tmp-";

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A temporary in a folder, with the name of the file it was to become.
struct Temporary {
    fs::path path;
    std::string target;
    pid_t writer = 0;
};

// The entry as a temporary when its name is one temp_name_beside gives.
std::optional<Temporary> as_temporary(const fs::path& entry) {
    const std::string filename = entry.filename().native();
    std::string_view name = filename;
    const auto mark = name.rfind(kTempMark);
    if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view target = name.substr(1, mark - 1);
    name.remove_prefix(mark + kTempMark.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || !all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1)))
        return std::nullopt;
    auto writer = read_number<pid_t>(name.substr(0, dash));
    if (!writer) return std::nullopt;
    return Temporary{entry, std::string(target), *writer};
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// One of this process's own, or one whose writer still runs: it may be
// renamed into place at any moment.
bool may_be_in_use(const Temporary& temporary) {
    return temporary.writer <= 0 || temporary.writer == ::getpid() || process_runs(temporary.writer);
}

// Removes it as a file: a folder of that name stays, a link goes as itself.
// Its writer is asked after again, as its process id may have been taken
// since it was found.
void remove_temporary(const Temporary& temporary) {
    if (!may_be_in_use(temporary)) ::unlink(temporary.path.c_str());
}

// The temporaries in `folder` left by writers that no longer run.
std::vector<Temporary> stale_temporaries(const fs::path& folder) {
    std::vector<Temporary> found;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        auto temporary = as_temporary(listing->path());
        if (temporary && !may_be_in_use(*temporary)) found.push_back(std::move(*temporary));
    }
    return found;
}

// launcher.json and play.json always share a folder and are written by
// different commands, so a write of either clears what a killed write of
// the other left.
bool written_together(std::string_view name, std::string_view other) {
    constexpr std::array<std::string_view, 2> kStateFiles{"launcher.json", "play.json"};
    const auto state_file = [&](std::string_view n) { return std::ranges::find(kStateFiles, n) != kStateFiles.end(); };
    return name == other || (state_file(name) && state_file(other));
}

// A writer killed between making its temporary and renaming it leaves the
// temporary behind; it goes when its file is written again. Only the
// temporaries of the file being written go: the folder may be the player's
// own, where other programs leave files named the same way. Temporaries are
// left only by writers that have ended, so the folder is listed once, on
// this process's first write into it, and a folder filled with many files
// is not listed for each.
void remove_stale_temporaries_of(const fs::path& folder, const fs::path& target) {
    static std::mutex lock;
    static std::map<fs::path, std::vector<Temporary>> left_in;
    std::lock_guard guard(lock);
    auto [found, first] = left_in.try_emplace(folder);
    if (first) found->second = stale_temporaries(folder);
    std::erase_if(found->second, [&](const Temporary& temporary) {
        if (!written_together(temporary.target, target.filename().native())) return false;
        remove_temporary(temporary);
        return true;
    });
}

// Only a regular file, or a link as itself, is replaced: a folder, a
// device, a pipe or a socket there is refused. `shown` is the name the
// refusal gives.
Result<void> refuse_unless_replaceable(const fs::path& target, const fs::path& shown) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    return not_a_regular_file(shown);
}

// The file a write of `path` replaces: the path itself, or through a link
// the file the link names, which must be a regular file. A link that leads
// to no file (nothing there, a loop of links) is replaced itself, so
// nothing is made where it points.
Result<fs::path> write_target(const fs::path& path) {
    fs::path target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) == 0) {
        std::error_code ec;
        target = fs::canonical(path, ec);
        if (ec) return os_error(ec.value());
    }
    if (auto replaceable = refuse_unless_replaceable(target, path); !replaceable)
        return std::unexpected(replaceable.error());
    return target;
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
    remove_stale_temporaries_of(folder, target);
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

// Replaces `path` with `bytes` as write_file_atomically describes; a mode
// that is not given is the replaced file's. Answers the file replaced: the
// path, or the regular file its link names.
Result<fs::path> replace_file(const fs::path& path, std::string_view bytes, Replacement how) {
    // An empty path or one ending in a separator names no file to replace.
    if (path.filename().empty()) return os_error(path.empty() ? ENOENT : EISDIR);
    auto target = write_target(path);
    if (!target) return target;
    if (!how.mode) how.mode = mode_of(*target);
    if (auto replaced = replace_with_temporary(*target, how, [&](int fd) { return write_all(fd, bytes); }); !replaced)
        return std::unexpected(replaced.error());
    return target;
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

// ---- Temporaries ----

fs::path temp_name_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / ("." + target.filename().string() + std::string(kTempMark) +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
}

void remove_stale_temporaries(const fs::path& folder, const std::function<bool(std::string_view name)>& ours) {
    for (const auto& temporary : stale_temporaries(folder))
        if (ours(temporary.target)) remove_temporary(temporary);
}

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

bool same_file(int fd, const fs::path& path) {
    struct stat open_one {
    }, named{};
    return ::fstat(fd, &open_one) == 0 && ::lstat(path.c_str(), &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino;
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

Result<std::string> read_file_bytes(const fs::path& path, std::uint64_t limit, FinalLink link) {
    auto opened = open_regular(path, link);
    if (!opened) return std::unexpected(opened.error());
    return read_to_end(*opened, limit);
}

Result<std::string> read_text_file(const fs::path& path, std::uint64_t max_bytes, FinalLink link) {
    return utf8_only(read_file_bytes(path, max_bytes, link));
}

std::optional<std::string> read_utf8_file(const fs::path& path, std::uint64_t limit, FinalLink link) {
    auto text = read_text_file(path, limit, link);
    if (!text) return std::nullopt;
    return std::move(*text);
}

Result<std::optional<std::string>> read_file_to_change(const fs::path& path, std::uint64_t limit) {
    struct stat info {};
    // Nothing at the name, also where a file stands for one of its folders.
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    // A socket does not even open: what the name leads to is judged first.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return not_a_regular_file(path);
    auto opened = open_and_stat(path);
    if (!opened) return refused_to_change(path, opened.error());
    if (!S_ISREG(opened->info.st_mode)) return not_a_regular_file(path);
    auto bytes = read_to_end(*opened, limit);
    if (!bytes) return refused_to_change(path, bytes.error());
    return bytes;
}

Result<std::optional<std::string>> read_text_to_change(const fs::path& path, std::uint64_t limit) {
    auto bytes = read_file_to_change(path, limit);
    if (!bytes || !*bytes) return bytes;
    if (!is_utf8(**bytes)) return refused_to_change(path, os_error_text(EILSEQ));
    return bytes;
}

// ---- Renaming ----

Result<fs::path> rename_to_free_name(const fs::path& from, int count, const std::function<fs::path(int)>& name_at) {
    for (int n = 1; n <= count; ++n) {
        const fs::path target = name_at(n);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return os_error(errno);
        // A file system without the no-replace rename: look first.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) continue;
        if (::rename(from.c_str(), target.c_str()) == 0) return target;
        return os_error(errno);
    }
    return os_error(EEXIST);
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

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes, std::optional<fs::perms> mode) {
    const auto new_mode = mode ? std::optional(static_cast<mode_t>(*mode)) : std::nullopt;
    auto replaced = replace_file(path, bytes, {new_mode});
    if (!replaced) return std::unexpected(replaced.error());
    return {};
}

Result<FileDescriptor> open_emptied_for_appending(const fs::path& path) {
    // A log needs no flush to disk: a crash loses nothing that matters.
    auto emptied = replace_file(path, "", {std::nullopt, false});
    if (!emptied) return std::unexpected(emptied.error());
    // Without O_NONBLOCK a named pipe put there meanwhile would hold the open.
    FileDescriptor file(::open(emptied->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!file) return os_error(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return os_error(errno);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(path);
    return file;
}

Result<void> copy_file_over(const fs::path& source, const fs::path& target) {
    auto from = open_regular(source);
    if (!from) return std::unexpected(from.error());
    // Copying a file onto itself would gain nothing and is taken for a mistake.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == from->info.st_dev &&
        existing.st_ino == from->info.st_ino)
        return os_error(EEXIST);
    if (auto replaceable = refuse_unless_replaceable(target, target); !replaceable) return replaceable;
    // Copies come many at a time (a save folder, game code): a flush to disk
    // for each would make them many times slower.
    return replace_with_temporary(target, {from->info.st_mode & 07777, false},
                                  [&](int to) { return copy_bytes(from->file.get(), to); });
}

}  // namespace qor::platform
