/*
 * Decides which paths a removal must leave (kept_places) and tests each candidate against them
 * (may_remove) before it is deleted; free_space, original_files, delete_originals and
 * uninstall_install each build one KeptPlaces and check every removal against it. The original
 * files come from the State's chosen paths according to its mode, with recognised add-ons after
 * them, and are then filtered. Uninstalling removes the game parts and whatever the request
 * doesn't keep, then the reports folder and the install folder only when they are empty, and then
 * calls make_shortcuts with a blank state that names the install.
 */
#include "state/clean_up.h"

#include <unistd.h>

#include <array>

#include "check/pins.h"
#include "platform/files.h"
#include "platform/folder_trees.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/removal.h"
#include "platform/text.h"
#include "state/install_folder.h"
#include "state/saves.h"
#include "state/state_file.h"

namespace qor::state {

using platform::is_dir;
using platform::is_file;
using platform::path_begins_with;
using platform::path_size;
using platform::paths_nested;
using platform::sum_entry_sizes;

namespace {

// Both save places are kept when freeing space or deleting originals, so neither save location can
// be touched.
const std::initializer_list<std::string_view> kBothSavePlaces = {"install", "appdata"};

// The game parts of an install, in the order they go.
const std::vector<std::string> kGameParts = {"data", "work", "builder", "logs", "config.toml"};

// Only these names are taken from the ExeFS folder; any other file in it is not an original.
constexpr std::array<std::string_view, 14> kExefsFiles = {
    "main",    "main.npdm", "rtld",    "sdk",     "subsdk0", "subsdk1", "subsdk2",
    "subsdk3", "subsdk4",   "subsdk5", "subsdk6", "subsdk7", "subsdk8", "subsdk9",
};

// The error code keeps a missing path from throwing; a missing path is not a link.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The bytes a removal frees: a link goes as itself, so nothing it leads to counts.
std::uint64_t removal_size(const fs::path& path) { return is_link(path) ? 0 : path_size(path); }

std::optional<fs::path> chosen(const State& state, const std::string& slot) {
    auto found = state.paths.find(slot);
    // A slot that is absent and a slot set to empty text both give none.
    if (found == state.paths.end() || found->second.empty()) return std::nullopt;
    return fs::path(found->second);
}

// Removes <base>/<relative> unless that may not go; errors are passed over.
void remove_part(const fs::path& base, const fs::path& relative, const KeptPlaces& places) {
    // The result is ignored, so one part that can't be removed doesn't stop the rest.
    if (may_remove(base / relative, places)) (void)platform::remove_below(base, relative);
}

// Removes the folder only when it is empty (and is not a kept place's
// parent); an error leaves it.
void remove_if_empty(const fs::path& folder, const KeptPlaces& places) {
    // rmdir fails on a folder that still holds entries, and that failure is what limits this to
    // empty folders.
    if (may_remove(folder, places)) ::rmdir(folder.c_str());
}

std::vector<fs::path> recognised_addons(const fs::path& folder) {
    std::vector<fs::path> addons;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The listing stops at the first error with what it has; only .nsp files to which
    // check::addon_index gives an index are taken.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (check::has_nsp_extension(it->path()) && check::addon_index(it->path())) addons.push_back(it->path());
    return addons;
}

std::vector<fs::path> dump_files(const State& state) {
    std::vector<fs::path> files;
    // Any mode other than "folders" is treated as file mode: only the base and update files.
    if (state.mode != "folders") {
        for (const char* slot : {"base", "update"})
            if (auto path = chosen(state, slot); path && is_file(*path)) files.push_back(*path);
        return files;
    }
    // Folder mode: the listed ExeFS files that exist, then the RomFS folder as a whole.
    if (auto exefs = chosen(state, "exefs"); exefs && is_dir(*exefs))
        for (auto name : kExefsFiles)
            if (is_file(*exefs / name)) files.push_back(*exefs / name);
    if (auto romfs = chosen(state, "romfs"); romfs && is_dir(*romfs)) files.push_back(*romfs);
    return files;
}

}  // namespace

KeptPlaces kept_places(const fs::path& install, std::initializer_list<std::string_view> save_places) {
    KeptPlaces places;
    const auto keep = [&](const fs::path& place) {
        // An empty place adds nothing; one that reached_place can't resolve sets unresolved, and
        // may_remove then refuses every path that is not a link.
        if (place.empty()) return;
        if (auto reached = platform::reached_place(place)) places.kept.push_back(std::move(*reached));
        else places.unresolved = true;
    };
    keep(install);
    for (const auto& home : platform::home_folders()) keep(home);
    for (std::string_view saves : save_places) {
        // With no install, its save places would be taken from the working folder.
        if (install.empty() && saves != "appdata") continue;
        const SavePaths save = save_paths(install, saves);
        keep(save.save_dir);
        keep(save.settings_file);
    }
    return places;
}

bool may_remove(const fs::path& path, const KeptPlaces& places) {
    // A link is removed as itself, so nothing it leads to is at risk.
    if (is_link(path)) return true;
    // A kept place the system can't resolve may lie in anything.
    if (places.unresolved) return false;
    const auto reached = platform::reached_place(path);
    if (!reached) return false;
    const fs::path& removed = *reached;
    // A path with no relative part, like "/", or a file-system root is never removed.
    if (!removed.has_relative_path() || platform::is_file_system_root(removed)) return false;
    for (const auto& kept : places.kept)
        if (path_begins_with(kept, removed)) return false;
    return true;
}

std::uint64_t free_space(const fs::path& install) {
    // No install named: nothing to free (the folders would be taken from
    // wherever the launcher was started).
    if (install.empty()) return 0;
    const KeptPlaces places = kept_places(install, kBothSavePlaces);
    std::uint64_t freed = 0;
    for (const auto& folder : reclaimable_dirs(install)) {
        // Measured before the removal, since nothing is left to measure afterwards; the bytes
        // count only when remove_below succeeds.
        const std::uint64_t bytes = removal_size(folder);
        if (!may_remove(folder, places)) continue;
        if (platform::remove_below(install, folder.lexically_relative(install))) freed += bytes;
    }
    return freed;
}

Json to_json(const OriginalFile& file) { return Json{{"path", file.path}, {"size", file.size}}; }

std::vector<fs::path> original_files(const State& state) {
    std::vector<fs::path> files = dump_files(state);
    if (auto dlc = chosen(state, "dlc")) {
        auto addons = recognised_addons(*dlc);
        files.insert(files.end(), addons.begin(), addons.end());
    }
    const KeptPlaces places = kept_places(state.install, kBothSavePlaces);
    // Drops any file that lies in the install or holds it, and any that may not be removed.
    std::erase_if(files,
                  [&](const fs::path& path) { return paths_nested(path, state.install) || !may_remove(path, places); });
    return files;
}

std::vector<OriginalFile> originals(const State& state) {
    std::vector<OriginalFile> list;
    for (const auto& path : original_files(state)) list.push_back({platform::path_text(path), removal_size(path)});
    return list;
}

Result<std::uint64_t> delete_originals(const State& state) {
    std::uint64_t freed = 0;
    for (const auto& path : original_files(state)) {
        // Measured before deleting; the first failure ends the loop with an error, and what was
        // already deleted stays deleted.
        const std::uint64_t bytes = removal_size(path);
        if (auto removed = platform::remove_tree(path); !removed)
            return std::unexpected("couldn't delete " + platform::path_text(path) + " (" + removed.error() + ")");
        freed += bytes;
    }
    // In folder mode the ExeFS folder itself goes once its files are gone, but only when it is
    // empty and outside the install.
    if (auto exefs = chosen(state, "exefs"); state.mode == "folders" && exefs && !paths_nested(*exefs, state.install))
        remove_if_empty(*exefs, kept_places(state.install, kBothSavePlaces));
    return freed;
}

Json to_json(const UninstallInfo& info) {
    return Json{{"game", info.game},
                {"saves", info.saves},
                {"shots", info.shots},
                {"mods", info.mods},
                {"launcher", info.launcher}};
}

UninstallInfo uninstall_info(const fs::path& install, const std::string& saves) {
    const SavePaths save = save_paths(install, saves);
    // game sums only kGameParts; saves adds the save folder to the settings file.
    return UninstallInfo{sum_entry_sizes(install, kGameParts), path_size(save.save_dir) + path_size(save.settings_file),
                         path_size(install / "screenshots"), path_size(install / "mods"),
                         launcher_uninstaller().has_value()};
}

Result<void> uninstall_refusal(const UninstallRequest& request) {
    if (platform::game_running()) return std::unexpected("Close the game first.");
    if (request.install.empty() || !made_by_launcher(request.install))
        return std::unexpected(platform::quote_prefix(request.install, platform::kQuotedPathBytes) +
                               " doesn't look like a game folder this launcher made.");
    return {};
}

Result<void> uninstall_install(const UninstallRequest& request) {
    const fs::path install = request.install;
    // The saves go only from their own place, and only when asked.
    const std::string_view other_saves = request.saves == "appdata" ? "install" : "appdata";
    const KeptPlaces places =
        request.keepSaves ? kept_places(install, kBothSavePlaces) : kept_places(install, {other_saves});
    for (const auto& part : kGameParts) remove_part(install, part, places);
    if (!request.keepShots) remove_part(install, "screenshots", places);
    if (!request.keepMods) remove_part(install, "mods", places);
    if (!request.keepSaves) {
        const SavePaths save = save_paths(install, request.saves);
        // Passed as parent and name so remove_below works inside the save's own folder.
        remove_part(save.save_dir.parent_path(), save.save_dir.filename(), places);
        remove_part(save.settings_file.parent_path(), save.settings_file.filename(), places);
    }
    // Reports and anything else the launcher does not know keep the folder;
    // what saves of reports that were killed left does not.
    remove_stale_report_temporaries(install);
    remove_if_empty(reports_folder(install), places);
    // Here only the home folders are kept: the install itself would otherwise be a kept place and
    // could never be removed.
    remove_if_empty(install, kept_places({}, {}));
    // make_shortcuts gets a blank state naming only the install, and its result is the command's
    // result.
    State shortcuts_off = blank_state();
    shortcuts_off.install = platform::path_text(install);
    return make_shortcuts(shortcuts_off);
}

void remove_launcher_files(const std::vector<fs::path>& files) {
    // Only the home folders are kept, since there is no install.
    const KeptPlaces places = kept_places({}, {});
    for (const auto& file : files) {
        remove_part(file.parent_path(), file.filename(), places);
        // With what killed writes of the file left, so nothing keeps the folder.
        platform::remove_stale_temporaries(file.parent_path(),
                                           [&](std::string_view name) { return name == file.filename().native(); });
    }
    // rmdir leaves the data folder when anything else remains in it.
    remove_if_empty(platform::launcher_data_dir(), places);
}

Result<bool> start_launcher_uninstaller() {
    auto uninstaller = launcher_uninstaller();
    if (!uninstaller) return false;
    platform::ChildSpec spec;
    spec.program = *uninstaller;
    spec.args = {"/S"};
    auto started = platform::spawn_child(spec);
    if (!started) return std::unexpected(started.error());
    // The launcher ends while it runs; should the uninstaller end first, it is reaped.
    platform::reap_when_ended(*started);
    return true;
}

}  // namespace qor::state
