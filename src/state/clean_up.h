// Clean-up at the player's request: the build folders that may go, the
// player's original dump files once the game is built, and uninstalling.
// No removal here reaches through a link, into another mounted file
// system, or takes a path holding the install folder, a home folder or a
// file-system root.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qor::state {

namespace fs = std::filesystem;

// The paths that no removal may take, worked out once for one command.
struct KeptPlaces {
    std::vector<fs::path> kept;  // canonical: the install folder, the home folders and the kept saves
    bool unresolved = false;  // one of them can't be resolved, so it may lie anywhere
};
// The install folder, the home folders, and the save folder and settings
// file of each of `save_places` ("install", "appdata") for the install.
KeptPlaces kept_places(const fs::path& install, std::initializer_list<std::string_view> save_places);

// Whether removing `path` leaves every kept place, and every file-system
// root, where it is. A link is judged as itself, not by where it leads.
bool may_remove(const fs::path& path, const KeptPlaces& places);

// Removes the six reclaimable build folders; answers the bytes of those
// whose removal succeeded.
std::uint64_t free_space(const fs::path& install);

struct OriginalFile {
    std::string path;
    std::uint64_t size = 0;

    bool operator==(const OriginalFile&) const = default;
};
Json to_json(const OriginalFile& file);

// The player's original files of `state` (the base game and update, or the
// ExeFS files and the RomFS folder, then the recognised add-ons), without
// any that lie in or hold the install folder or may not be removed.
std::vector<fs::path> original_files(const State& state);
std::vector<OriginalFile> originals(const State& state);

// Deletes the original files in order; stops at the first that cannot be
// deleted ("couldn't delete {path} ({error})"). Answers the bytes deleted.
Result<std::uint64_t> delete_originals(const State& state);

struct UninstallInfo {
    std::uint64_t game = 0;
    std::uint64_t saves = 0;
    std::uint64_t shots = 0;
    std::uint64_t mods = 0;
    bool launcher = false;  // an installed copy, with its uninstaller
};
Json to_json(const UninstallInfo& info);

UninstallInfo uninstall_info(const fs::path& install, const std::string& saves);

// The command's arguments: the install, where its saves are, what to keep,
// and whether the installed launcher goes too.
struct UninstallRequest {
    std::string install;
    std::string saves;
    bool keepSaves = false;
    bool keepShots = false;
    bool keepMods = false;
    bool launcher = false;
};

// The checks before uninstalling: the game must not run and the folder
// must be one the launcher made.
Result<void> uninstall_refusal(const UninstallRequest& request);

// Removes the install's game parts and what the request does not keep,
// the install folder when nothing is left in it, and both shortcuts.
Result<void> uninstall_install(const UninstallRequest& request);

// Removes the launcher's own files (launcher.json, play.json,
// releases.json) with what killed writes of them left, then the per-user
// folder when it is left empty.
void remove_launcher_files(const std::vector<fs::path>& files);

// Starts uninstall.exe beside the launcher with "/S", without waiting.
// Answers whether there was one to start (a portable copy has none).
Result<bool> start_launcher_uninstaller();

}  // namespace qor::state
