/*
 * Builds the folder-mode check rows from the chosen slots: ExeFS passes when the folder holds
 * regular files main and sdk, RomFS when its files total exactly the pinned size, followed by an
 * optional Keys row and a DLC row. extracted_files applies the main and size tests to an install's
 * data folder.
 */
#include "check/folders.h"

#include <vector>

#include "platform/folder_trees.h"

namespace qor::check {

namespace fs = std::filesystem;

namespace {

// Errors such as a missing path or no permission read as false instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

CheckRow exefs_row(const std::optional<std::string>& exefs) {
    if (!exefs) return CheckRow{"ExeFS", "bad", "Choose the ExeFS folder"};
    fs::path folder = *exefs;
    if (is_file(folder / "main") && is_file(folder / "sdk")) return CheckRow{"ExeFS", "ok", "main and sdk found"};
    return CheckRow{"ExeFS", "bad", "No main and sdk in that folder"};
}

CheckRow romfs_row(const std::optional<std::string>& romfs, const Target& target) {
    if (!romfs) return CheckRow{"RomFS", "bad", "Choose the RomFS folder"};
    platform::FolderTotals totals = platform::folder_totals(*romfs);
    if (totals.files == 0) return CheckRow{"RomFS", "bad", "That folder is empty"};
    std::string files = std::to_string(totals.files);
    // Only an exact byte match passes; one byte more or less gives the bad row.
    if (totals.bytes == target.romfs_bytes) return CheckRow{"RomFS", "ok", files + " files, the exact size of 2.2.0"};
    return CheckRow{"RomFS", "bad", files + " files, but not the size of 2.2.0 with the update applied"};
}

}  // namespace

std::vector<CheckRow> check_folders(const SlotPaths& paths, const Target& target) {
    std::vector<CheckRow> rows{exefs_row(chosen_slot(paths, "exefs")), romfs_row(chosen_slot(paths, "romfs"), target)};
    auto keys = chosen_slot(paths, "keys");
    // Extracted folders need no title keys.
    if (keys) rows.push_back(keys_row(keys, {}));
    // With no keys folder chosen the test stops at `keys`, so rows.back(), then the RomFS row, is
    // never read as the keys result.
    bool keys_ok = keys && rows.back().state == "ok";
    rows.push_back(dlc_row(chosen_slot(paths, "dlc"), keys_ok, target));
    return rows;
}

bool extracted_files(const fs::path& install) {
    // Only main is required here, not sdk as in exefs_row.
    if (!is_file(install / "data" / "exefs" / "main")) return false;
    return platform::folder_totals(install / "data" / "romfs").bytes == load_target().romfs_bytes;
}

}  // namespace qor::check
