// Folder trees as wholes: the bytes and files in one, the sizes of paths
// whatever they are, and the copy of a tree. Errors are the operating
// system's text ("<message> (os error <n>)").
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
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
};

// Copies the folder tree `source` into `target` (created with its
// ancestors): folders that are not links are copied as folders, regular
// files as files replacing existing ones, each into place whole
// (copy_file_over, files.h); links to regular files as `links` says; pipes,
// devices and links to anything else are passed over. The first failure
// stops the copy; what was copied stays.
std::expected<void, CopyFailure> copy_tree(const fs::path& source, const fs::path& target, FileLinks links);

}  // namespace qor::platform
