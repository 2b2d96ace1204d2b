// Extracted folders: sizes of folder trees, the folder-mode check rows and
// whether an install holds the extracted game.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qor::check {

struct FolderTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Adds up a folder tree's file sizes from the listings alone; links count
// as one file of their own size and are never followed. (0, 0) for a
// missing path or a file.
FolderTotals folder_totals(const std::filesystem::path& folder);

}  // namespace qor::check
