// The install folder's layout: where the built game, its game.ini and the
// saves are, which build folders may go, and the small size, removal, copy
// and nesting functions the rest of the back end shares. Plain functions of
// their arguments and the file system; none keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "state/ini_lines.h"

namespace qor::state {

namespace fs = std::filesystem;

// ---- Layout ----

// Where the built game and its files may be, in the order they are looked
// for: work/build, game, the install folder itself.
std::array<fs::path, 3> game_folders(const fs::path& install);

// The built game: the first of work/build/qor.exe, game/qor.exe, qor.exe that
// is a file; work/build/qor.exe when none is. Test the answer with is_file.
fs::path game_exe(const fs::path& install);

// The value of `key` in the install's game.ini (work/build, game, then the
// install itself: the first readable one), as a path. Relative values are
// taken relative to work/build whichever file was read; an empty value is
// work/build itself. None without a readable game.ini or a line for the key.
std::optional<fs::path> game_ini_path(const fs::path& install, std::string_view key);

struct SavePaths {
    fs::path save_dir;       // <base>/save
    fs::path settings_file;  // <base>/settings.ini
};
// Base is the per-user folder when `saves` is exactly "appdata", else the install.
SavePaths save_paths(const fs::path& install, std::string_view saves);

struct SaveValues {
    std::string save;      // QOR_SAVE
    std::string settings;  // QOR_SETTINGS_FILE
};
// What game.ini (in work/build) says for the saves place: the install's
// files two levels up, or the per-user folder's files by absolute path when
// `saves` is exactly "appdata".
SaveValues game_ini_save_values(std::string_view saves);

// The six build folders that may be deleted, in a fixed order.
std::vector<fs::path> reclaimable_dirs(const fs::path& install);

// The launcher's own program file; the error is the system's text.
Result<fs::path> launcher_executable();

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

// Whether one of the two paths lies inside the other, by components after
// making both canonical; a root (or empty) `a` is nested with everything,
// an empty `b` with nothing.
bool paths_nested(const fs::path& a, const fs::path& b);

// ---- Sizes, removal, copy ----

// A file's length (0 when unreadable); for anything else the bytes of the
// folder tree (0 for a missing path).
std::uint64_t path_size(const fs::path& path);
std::uint64_t sum_path_sizes(const std::vector<fs::path>& paths);
std::uint64_t sum_entry_sizes(const fs::path& folder, const std::vector<std::string>& names);

// Removes a folder with everything in it, or a file; errors are ignored. A
// link is removed itself, never what it points to, and nothing on another
// mounted file system is touched.
void remove_path(const fs::path& path);

// Copies the folder tree `source` into `target` (created with its
// ancestors): folders that are not links are copied as folders, regular
// files (links followed) as files replacing existing ones, each into place
// whole; pipes, devices and links to anything else are passed over. The
// first failure stops the copy and is answered as the operating system's
// text; what was copied stays.
Result<void> copy_dir(const fs::path& source, const fs::path& target);

// The first failure of a copy_dir and the entry it failed on, relative to
// the source folder (empty when the source folder itself failed).
struct CopyFailure {
    std::string error;
    fs::path entry;
};
std::expected<void, CopyFailure> copy_tree(const fs::path& source, const fs::path& target);

// A listing entry that is a folder (links followed) not named ".*".
bool is_visible_dir(const fs::directory_entry& entry);
// A path whose file name is not ".*", "thumbs.db" or "desktop.ini" (any case).
bool is_user_file(const fs::path& path);

// ---- Small shared tests ----

// Something is there and it is not a folder (links followed).
bool is_file(const fs::path& path);
bool is_dir(const fs::path& path);

// Whether `path` begins with `prefix`, compared component by component
// ("/a/b" begins with "/a", "/ab" does not).
bool path_begins_with(const fs::path& path, const fs::path& prefix);

}  // namespace qor::state
