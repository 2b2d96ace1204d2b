// The install folder's layout: where the built game, its game.ini and the
// saves are, which build folders may go, which install a chosen path
// belongs to, and the questions asked of the launcher's and the game's
// program files. Plain functions of their arguments and the file system;
// none keeps state. The general file helpers are in src/platform
// (paths.h, folder_trees.h, removal.h, files.h).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/ini_lines.h"

namespace qor::state {

namespace fs = std::filesystem;

// ---- Layout ----

// Where the built game and its files may be, in the order they are looked
// for: work/build, game, the install folder itself.
std::array<fs::path, 3> game_folders(const fs::path& install);

// The built game: the first of work/build/qor.exe, game/qor.exe, qor.exe that
// is a file; work/build/qor.exe when none is. Test the answer with
// platform::is_file.
fs::path game_exe(const fs::path& install);

// The value of `key` in the install's game.ini (work/build, game, then the
// install itself: the first readable one), as a path. Relative values are
// taken relative to work/build whichever file was read; an empty value is
// work/build itself. None without a readable game.ini or a line for the key.
std::optional<fs::path> game_ini_path(const fs::path& install, std::string_view key);

struct SavePaths {
    fs::path save_dir;  // <base>/save
    fs::path settings_file;  // <base>/settings.ini
};
// Base is the per-user folder when `saves` is exactly "appdata", else the install.
SavePaths save_paths(const fs::path& install, std::string_view saves);

struct SaveValues {
    std::string save;  // QOR_SAVE
    std::string settings;  // QOR_SETTINGS_FILE
};
// What game.ini (in work/build) says for the saves place: the install's
// files two levels up, or the per-user folder's files by absolute path when
// `saves` is exactly "appdata".
SaveValues game_ini_save_values(std::string_view saves);

// Bug-report zips, in the install's reports folder, are named
// "qor_report_<stamp>.zip" (a counter before ".zip" tells apart those of one second).
inline constexpr std::string_view kReportNamePrefix = "qor_report_";
fs::path reports_folder(const fs::path& install);

// Removes from the reports folder the temporaries of report zips whose
// saves no longer run (killed while they wrote).
void remove_stale_report_temporaries(const fs::path& install);

// The six build folders that may be deleted, in a fixed order.
std::vector<fs::path> reclaimable_dirs(const fs::path& install);

// uninstall.exe beside the launcher's program, when it is a file (an
// installed copy); none for a portable copy.
std::optional<fs::path> launcher_uninstaller();

// Whether <folder>/config.toml is valid UTF-8 and begins with the
// launcher's 36-byte mark "# Written by the QOR Zarore launcher".
bool made_by_launcher(const fs::path& folder);

// The install folder a chosen file or folder belongs to, or none.
std::optional<fs::path> install_root_of(const fs::path& chosen);

// What the game prints for "--version", trimmed; "" when it cannot be
// started, prints no valid UTF-8, or still runs after 5 seconds (then it is
// killed).
std::string exe_version(const fs::path& exe);

// Whether the install's built game is running from its file (or cannot be
// opened for writing at all).
bool game_exe_in_use(const fs::path& install);

}  // namespace qor::state
