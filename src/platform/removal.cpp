#include "platform/removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qor::platform {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The first failure of a removal; later ones are passed over.
struct FirstError {
    int error = 0;
    void note(int e) {
        if (!error) error = e;
    }
};

Result<void> answer(const FirstError& failure) {
    if (failure.error) return std::unexpected(os_error_text(failure.error));
    return {};
}

// Whether an open folder lies on another file system than `device`, or is
// where one is mounted (a bind mount shares its device number).
bool other_file_system(int fd, dev_t device) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != device) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
#endif
    return false;
}

bool is_folder_entry(int parent, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(parent, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// One folder being emptied: its listing, and where its own entry lies.
struct Level {
    DIR* listing;
    int parent;  // the listing fd of the level below, or the caller's folder
    std::string name;
};

// Opens the folder `name` in `parent` for emptying, or notes why not.
DIR* open_level(int parent, const char* name, dev_t device, FirstError& failure) {
    int fd = ::openat(parent, name, kDirFlags);
    if (fd < 0) {
        // Something else took the folder's place: remove that as a file.
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(parent, name, 0) == 0) return nullptr;
        failure.note(errno);
        return nullptr;
    }
    if (other_file_system(fd, device)) {
        ::close(fd);
        failure.note(EXDEV);
        return nullptr;
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        failure.note(errno);
        ::close(fd);
    }
    return listing;
}

// Empties and removes the folder `name` inside `parent`, depth first, with
// one open listing per level (no recursion, so a deep tree cannot exhaust
// the stack; at worst the open-file limit ends it with a failure).
void remove_folder(int parent, const std::string& name, dev_t device, FirstError& failure) {
    std::vector<Level> levels;
    if (DIR* top = open_level(parent, name.c_str(), device, failure)) levels.push_back({top, parent, name});
    while (!levels.empty()) {
        Level& level = levels.back();
        errno = 0;
        const dirent* entry = ::readdir(level.listing);
        if (!entry) {
            if (errno) failure.note(errno);
            Level done = std::move(level);
            levels.pop_back();
            ::closedir(done.listing);
            if (::unlinkat(done.parent, done.name.c_str(), AT_REMOVEDIR) != 0) failure.note(errno);
            continue;
        }
        std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        const int fd = ::dirfd(level.listing);
        if (!is_folder_entry(fd, *entry)) {
            if (::unlinkat(fd, entry->d_name, 0) == 0) continue;
            if (errno != EISDIR) {
                failure.note(errno);
                continue;
            }
        }
        if (DIR* below = open_level(fd, entry->d_name, device, failure))
            levels.push_back({below, fd, std::string(child)});
    }
}

// Removes the entry `name` of the open folder `parent`.
Result<void> remove_entry(int parent, const std::string& name) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void>{} : std::unexpected(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
        return {};
    }
    FirstError failure;
    remove_folder(parent, name, info.st_dev, failure);
    return answer(failure);
}

bool names_no_entry(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

Result<void> remove_below(const fs::path& base, const fs::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative.relative_path()) {
        if (part.native().empty() || part == ".") continue;
        if (part == "..") return std::unexpected(os_error_text(EINVAL));
        names.push_back(part.native());
    }
    if (names.empty()) return std::unexpected(os_error_text(EINVAL));
    int fd = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Result<void>{} : std::unexpected(os_error_text(errno));
    FileDescriptor folder(fd);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        int below = ::openat(folder.get(), names[i].c_str(), kDirFlags);
        if (below < 0) return errno == ENOENT ? Result<void>{} : std::unexpected(os_error_text(errno));
        folder.reset(below);
    }
    return remove_entry(folder.get(), names.back());
}

Result<void> remove_tree(const fs::path& path) {
    const fs::path trimmed = without_trailing_separators(path);
    const std::string name = trimmed.filename().native();
    if (names_no_entry(name)) return std::unexpected(os_error_text(EINVAL));
    return remove_below(trimmed.parent_path(), name);
}

void remove_path(const fs::path& path) { (void)remove_tree(path); }

bool is_file_system_root(const fs::path& path) {
    struct stat self {
    }, parent{};
    if (::stat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    if (::stat((path / "..").c_str(), &parent) != 0) return false;
    if (self.st_dev != parent.st_dev || self.st_ino == parent.st_ino) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    return false;
}

std::vector<fs::path> home_folders() {
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(home);
    // The account database is one cursor for the whole process.
    static std::mutex cursor;
    std::lock_guard lock(cursor);
    ::setpwent();
    while (const passwd* account = ::getpwent())
        if (account->pw_dir && *account->pw_dir) homes.emplace_back(account->pw_dir);
    ::endpwent();
    return homes;
}

}  // namespace qor::platform
