// Folder trees as wholes: the bytes and files in one, the sizes of paths
// whatever they are, and the copy of a tree. Errors are the operating
// system's text ("<message> (os error <n>)").
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::platform {

namespace fs = std::filesystem;

// ---- Sizes ----

struct FolderTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Adds up a folder tree's file sizes from the listings alone; links inside
// count as one file of their own size and are never followed (the folder
// itself may be a link). (0, 0) for a missing path or a file.
FolderTotals folder_totals(const fs::path& folder);

// A file's length (0 when unreadable); for anything else the bytes of the
// folder tree (0 for a missing path).
std::uint64_t path_size(const fs::path& path);
std::uint64_t sum_path_sizes(const std::vector<fs::path>& paths);
std::uint64_t sum_entry_sizes(const fs::path& folder, const std::vector<std::string>& names);

// ---- Copy ----

// What a copy does with a link to a regular file inside the tree: copies
// the file it names (a player's saves), or leaves it out (game code, where
// a link could reach out of the folder).
enum class FileLinks { Followed, LeftOut };

// The first failure of a copy_tree and the entry it failed on, relative to
// the source folder (empty when the source folder itself failed).
struct CopyFailure {
    std::string error;
    fs::path entry;
    // The entry is of a kind a whole copy takes no copy of (`error` says
    // why); nothing failed to read or write.
    bool refused = false;
};

// Copies the folder tree `source` into `target` (created with its
// ancestors): folders that are not links are copied as folders, regular
// files as files replacing existing ones, each into place whole
// (copy_file_over, files.h); links to regular files as `links` says; pipes,
// devices and links to anything else are passed over. The first failure
// stops the copy; what was copied stays.
std::expected<void, CopyFailure> copy_tree(const fs::path& source, const fs::path& target, FileLinks links);

// ---- Whole copy (whole_copy.cpp) ----

// How many folders deep below its source a whole copy goes.
inline constexpr int kMaxCopyDepth = 100;

// Why a whole copy can't take `path`: "it is not a file or folder" for a
// pipe, a device or a socket, "it is a link that leads nowhere", or the
// system's text when it can't be looked at (a link loop); none for a file,
// a folder or a link to one.
std::optional<std::string> why_not_copied_whole(const fs::path& path);

// Copies all a folder tree holds, for a player's saves, where nothing may
// be dropped: folders and links to folders are copied as folders, regular
// files and links to them as files. A folder reached a second time (a link
// loop, two links to one folder; known by device and inode) becomes a link
// to its first copy. Anything why_not_copied_whole names, and a folder more
// than kMaxCopyDepth deep, stops the copy as a refused entry. What was
// copied stays.
std::expected<void, CopyFailure> copy_tree_whole(const fs::path& source, const fs::path& target);

// Whether `copy` holds all that `source` holds as copy_tree_whole (or, for
// a file, copy_file_over) makes it: each folder a folder, each file a
// regular file of the same bytes, each folder reached again a link to its
// first copy. What such a copy refuses has no equal. Links in `copy` are
// never followed but at its top, where a folder may be reached through one.
// Nothing is read without a bound or opened so that it could block. Each
// name must be listed in the copy as in the source: a drive that takes two
// names differing in case for one holds no whole copy of both.
bool holds_whole_copy(const fs::path& copy, const fs::path& source);
// The first entry of `source` found not held, relative to `source` (empty
// for `source` itself); none when `copy` holds it all.
std::optional<fs::path> first_not_held(const fs::path& copy, const fs::path& source);

// copy_tree_whole into a work folder beside `target`
// (".<name>.moving-<pid>"), renamed to `target` (missing or an empty
// folder) when the copy is complete: `target` is the whole copy or as it
// was, and a failure leaves no work folder. Leftover work folders go first.
std::expected<void, CopyFailure> copy_tree_into_place(const fs::path& source, const fs::path& target);

// Removes the work folders beside `target` that no process holds any more:
// those of a copy that was killed. A held one (a copy that runs) stays.
void remove_leftover_work_folders(const fs::path& target);

// Makes what was written to the file system holding `path` reach the disk;
// passed over when `path` can't be opened.
void flush_file_system(const fs::path& path);

}  // namespace qor::platform
