// Extracted folders: sizes of folder trees, the folder-mode check rows and
// whether an install holds the extracted game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "check/check_rows.h"
#include "check/pins.h"

namespace qor::check {

struct FolderTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Adds up a folder tree's file sizes from the listings alone; links inside
// count as one file of their own size and are never followed (the folder
// itself may be a link). (0, 0) for a missing path or a file.
FolderTotals folder_totals(const std::filesystem::path& folder);

// Rows ExeFS, RomFS, Keys (only when a keys folder is chosen), DLC.
std::vector<CheckRow> check_folders(const SlotPaths& paths, const Target& target);

// Whether the install holds the extracted game of its last build.
bool extracted_files(const std::filesystem::path& install);

}  // namespace qor::check
