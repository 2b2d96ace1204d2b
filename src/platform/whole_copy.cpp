// The whole copy of a player's folder tree, links to folders followed, and
// the work folder it is made in and renamed from once complete.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/folder_trees.h"
#include "platform/platform.h"
#include "platform/removal.h"

namespace qor::platform {

namespace {

// ---- Whole copy ----

// A folder by identity, whichever path reached it.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FolderId&) const = default;
};

enum class Found { Folder, File, Refused };

struct Look {
    Found found = Found::Refused;
    FolderId id;  // of a folder
    std::string why;  // when refused
};

// What is at a path, a link followed; stat never opens it, so a pipe
// cannot hold the copy.
Look look_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {Found::Refused, {}, os_error_text(errno)};
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        const bool nowhere = error == ENOENT || error == ENOTDIR;
        return {Found::Refused, {}, nowhere ? "it is a link that leads nowhere" : os_error_text(error)};
    }
    if (S_ISDIR(info.st_mode)) return {Found::Folder, {info.st_dev, info.st_ino}, {}};
    if (S_ISREG(info.st_mode)) return {Found::File, {}, {}};
    return {Found::Refused, {}, "it is not a file or folder"};
}

struct WholeCopy {
    fs::path root;  // the source folder
    FolderId own;  // the copy's own folder, no part of the source
    std::map<FolderId, fs::path> copies;  // each folder copied so far, and its copy
};

using Copied = std::expected<void, CopyFailure>;

std::unexpected<CopyFailure> failure(const WholeCopy& copy, const fs::path& entry, std::string error,
                                     bool refused = false) {
    return std::unexpected(CopyFailure{std::move(error), entry.lexically_relative(copy.root), refused});
}

Copied copy_folder_whole(WholeCopy& copy, const fs::path& source, const fs::path& target, FolderId id, int depth);

Copied copy_entry_whole(WholeCopy& copy, const fs::path& entry, const fs::path& target, int depth) {
    const Look look = look_at(entry);
    switch (look.found) {
        case Found::Folder: return copy_folder_whole(copy, entry, target, look.id, depth + 1);
        case Found::File:
            if (auto copied = copy_file_over(entry, target); !copied) return failure(copy, entry, copied.error());
            return {};
        case Found::Refused: break;
    }
    return failure(copy, entry, look.why, true);
}

Copied copy_folder_whole(WholeCopy& copy, const fs::path& source, const fs::path& target, FolderId id, int depth) {
    std::error_code ec;
    // A link to a folder that holds the copy would copy it into itself.
    if (id == copy.own) return {};
    // Reached again: a link to the first copy keeps the path and ends a loop.
    if (auto first = copy.copies.find(id); first != copy.copies.end()) {
        fs::create_directory_symlink(first->second.lexically_relative(target.parent_path()), target, ec);
        if (ec) return failure(copy, source, os_error_text(ec.value()));
        return {};
    }
    if (depth > kMaxCopyDepth)
        return failure(copy, source, "its folders are nested more than " + std::to_string(kMaxCopyDepth) + " deep",
                       true);
    copy.copies.emplace(id, target);
    fs::create_directories(target, ec);
    if (ec) return failure(copy, source, os_error_text(ec.value()));
    fs::directory_iterator it(source, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (auto copied = copy_entry_whole(copy, it->path(), target / it->path().filename(), depth); !copied)
            return copied;
    if (ec) return failure(copy, source, os_error_text(ec.value()));
    return {};
}

// ---- Whether a copy holds all of its source ----

struct CopyProof {
    fs::path root;  // the source
    FolderId own;  // the copy's own folder, which the copy took nothing of
    std::map<FolderId, FolderId> copies;  // each source folder met so far, and its copy
    std::optional<fs::path> lacking;  // the first source entry found not held, relative to root
};

std::optional<FolderId> folder_id(const fs::path& path, bool link_followed) {
    struct stat info {};
    const int got = link_followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

bool same_inode(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

constexpr std::size_t kCompareChunk = std::size_t{1} << 20;

// The copy must be the regular file at its name, not a link to one.
bool same_bytes(const fs::path& copy, const fs::path& source) {
    auto original = open_regular_file(source);
    auto copied = open_regular_file(copy);
    if (!original || !copied || !same_file(copied->fd.get(), copy) || original->size != copied->size) return false;
    // A file is no copy of itself, whatever names it has.
    if (same_inode(copied->fd.get(), original->fd.get())) return false;
    for (std::uint64_t at = 0; at < original->size; at += kCompareChunk) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, original->size - at));
        const std::string bytes = read_range(*original, at, wanted);
        if (bytes.size() != wanted || bytes != read_range(*copied, at, wanted)) return false;
    }
    return true;
}

// The names a folder lists, as stored: a drive that doesn't tell case
// apart finds "slot.sav" through "Slot.sav" but lists only the one.
std::optional<std::set<std::string>> listed_names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.insert(it->path().filename().native());
    if (ec) return std::nullopt;
    return names;
}

bool not_held(CopyProof& proof, const fs::path& source) {
    if (!proof.lacking) proof.lacking = source.lexically_relative(proof.root);
    return false;
}

bool folder_held(CopyProof& proof, const fs::path& copy, const fs::path& source, FolderId id, int depth);
bool entries_held(CopyProof& proof, const fs::path& copy, const fs::path& source, int depth);

// `copy_names`: the names the copy's folder lists.
bool entry_held(CopyProof& proof, const fs::path& copy, const fs::path& source, int depth,
                const std::set<std::string>& copy_names) {
    const Look look = look_at(source);
    // The copy's own folder is no part of it.
    if (look.found == Found::Folder && look.id == proof.own) return true;
    if (!copy_names.contains(source.filename().native())) return not_held(proof, source);
    switch (look.found) {
        case Found::Folder: return folder_held(proof, copy, source, look.id, depth + 1);
        case Found::File: return same_bytes(copy, source) || not_held(proof, source);
        case Found::Refused: break;
    }
    return not_held(proof, source);
}

bool folder_held(CopyProof& proof, const fs::path& copy, const fs::path& source, FolderId id, int depth) {
    if (auto first = proof.copies.find(id); first != proof.copies.end()) {
        std::error_code ec;
        return (fs::is_symlink(fs::symlink_status(copy, ec)) && folder_id(copy, true) == first->second) ||
               not_held(proof, source);
    }
    const auto copied = folder_id(copy, false);
    if (depth > kMaxCopyDepth || !copied) return not_held(proof, source);
    proof.copies.emplace(id, *copied);
    return entries_held(proof, copy, source, depth);
}

bool entries_held(CopyProof& proof, const fs::path& copy, const fs::path& source, int depth) {
    const auto names = listed_names(copy);
    if (!names) return not_held(proof, source);
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!entry_held(proof, copy / it->path().filename(), it->path(), depth, *names)) return false;
    return !ec || not_held(proof, source);
}

// ---- Work folder ----

constexpr std::string_view kWorkMark = ".moving-";

std::string work_prefix(const fs::path& target) { return "." + target.filename().string() + std::string(kWorkMark); }

// ".<name>.moving-<digits>" for the target's name.
bool is_work_name(std::string_view name, const fs::path& target) {
    const std::string prefix = work_prefix(target);
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    name.remove_prefix(prefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A work folder is held by a lock on it for as long as its descriptor stays
// open; the system lets the lock go when the process ends, however it ends.
FileDescriptor open_work_folder(const fs::path& folder) {
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool lock_work_folder(const FileDescriptor& folder) { return ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0; }

struct WorkFolder {
    fs::path path;
    FileDescriptor held;
};

Result<WorkFolder> make_work_folder(const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    WorkFolder work{target.parent_path() / (work_prefix(target) + std::to_string(::getpid())), {}};
    if (::mkdir(work.path.c_str(), 0777) != 0) return std::unexpected(os_error_text(errno));
    work.held = open_work_folder(work.path);
    // Where the file system keeps no locks, the folder is only never swept.
    const bool held = work.held && (lock_work_folder(work.held) || errno != EWOULDBLOCK);
    // A sweep of another process may have taken it between the steps; that
    // sweep removes it.
    if (!held || !same_file(work.held.get(), work.path)) return std::unexpected(os_error_text(EAGAIN));
    return work;
}

}  // namespace

std::optional<std::string> why_not_copied_whole(const fs::path& path) {
    Look look = look_at(path);
    if (look.found != Found::Refused) return std::nullopt;
    return std::move(look.why);
}

Copied copy_tree_whole(const fs::path& source, const fs::path& target) {
    const auto failed = [](int error) { return std::unexpected(CopyFailure{os_error_text(error), {}}); };
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return failed(errno);
    if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return failed(ec.value());
    struct stat own {};
    if (::stat(target.c_str(), &own) != 0) return failed(errno);
    WholeCopy copy{source, {own.st_dev, own.st_ino}, {}};
    auto copied = copy_folder_whole(copy, source, target, {info.st_dev, info.st_ino}, 0);
    if (!copied && copied.error().entry == ".") copied.error().entry.clear();
    return copied;
}

std::optional<fs::path> first_not_held(const fs::path& copy, const fs::path& source) {
    const Look look = look_at(source);
    if (look.found != Found::Folder) {
        if (look.found == Found::File && same_bytes(copy, source)) return std::nullopt;
        return fs::path();
    }
    // A folder is no copy of itself.
    const auto own = folder_id(copy, true);
    if (!own || *own == look.id) return fs::path();
    CopyProof proof{source, *own, {{look.id, *own}}, std::nullopt};
    if (entries_held(proof, copy, source, 0)) return std::nullopt;
    const fs::path lacking = proof.lacking.value_or(fs::path());
    return lacking == "." ? fs::path() : lacking;
}

bool holds_whole_copy(const fs::path& copy, const fs::path& source) { return !first_not_held(copy, source); }

Copied copy_tree_into_place(const fs::path& source, const fs::path& target) {
    remove_leftover_work_folders(target);
    auto work = make_work_folder(target);
    if (!work) return std::unexpected(CopyFailure{work.error(), {}});
    auto copied = copy_tree_whole(source, work->path);
    if (copied && ::rename(work->path.c_str(), target.c_str()) != 0)
        copied = std::unexpected(CopyFailure{os_error_text(errno), {}});
    if (!copied) {
        remove_path(work->path);
        return copied;
    }
    flush_folder(target.parent_path());
    return {};
}

void remove_leftover_work_folders(const fs::path& target) {
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_work_name(it->path().filename().native(), target)) leftovers.push_back(it->path());
    for (const auto& leftover : leftovers)
        if (FileDescriptor held = open_work_folder(leftover); held && lock_work_folder(held)) remove_path(leftover);
}

void flush_file_system(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file) ::syncfs(file.get());
}

}  // namespace qor::platform
