// Extracted folders: the folder-mode check rows and whether an install
// holds the extracted game.
#pragma once

#include <filesystem>
#include <vector>

#include "check/check_rows.h"
#include "check/pins.h"

namespace qor::check {

// Rows ExeFS, RomFS, Keys (only when a keys folder is chosen), DLC.
std::vector<CheckRow> check_folders(const SlotPaths& paths, const Target& target);

// Whether the install holds the extracted game of its last build.
bool extracted_files(const std::filesystem::path& install);

}  // namespace qor::check
