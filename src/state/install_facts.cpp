/*
 * Gathers the facts shown for an install: its version, add-on list, screenshots, icon, sizes, play
 * time, mods and mod overlaps. install_info reads the folder only when the install is a folder and
 * not a file-system root; the play record and the disabled mods come from the helpers and the
 * built state either way. Add-on files are hashed together first, so that the refresh and the
 * add-on list, which check one file at a time, find their digests remembered. set_dlc_keys records
 * the folder that holds prod.keys, refreshes the add-ons and requires the upgrade pack to be
 * unpacked before answering the facts again.
 */
#include "state/install_facts.h"

#include <algorithm>

#include "check/check_rows.h"
#include "check/pins.h"
#include "platform/folder_trees.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/removal.h"
#include "state/install_folder.h"
#include "state/state_file.h"

namespace qor::state {

using platform::is_dir;
using platform::is_file;
using platform::is_user_file;
using platform::path_begins_with;
using platform::path_size;
using platform::sum_path_sizes;

namespace {

// At most this many newest screenshots are listed; shotCount still counts all of them.
constexpr std::size_t kShownShots = 48;

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

fs::path dlc_folder(const fs::path& install) { return install / "data" / "dlc"; }

bool upgrade_pack_unpacked(const fs::path& install) {
    // The upgrade pack counts as unpacked when its folder under data/dlc-romfs, named by its
    // index, exists.
    return is_dir(install / "data" / "dlc-romfs" / std::to_string(kUpgradePackIndex));
}

std::string file_name_text(const fs::path& path) { return platform::path_text(path.filename()); }

// The entries of a folder that pass is_user_file, in listing order.
std::vector<fs::path> user_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The listing stops at the first error and keeps what it has.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_user_file(it->path())) files.push_back(it->path());
    return files;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    // canonical fails on a path that does not exist, which then gives none.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return canonical;
}

// Each path beginning with the other means both name the same folder.
bool same_folder(const fs::path& a, const fs::path& b) { return path_begins_with(a, b) && path_begins_with(b, a); }

// The player's add-on folder, when it is another folder than data/dlc of
// this install.
std::optional<fs::path> chosen_addon_folder(const fs::path& install, const std::optional<State>& built) {
    // Only the built state of this same install says which add-on folder was chosen.
    if (!built || !same_folder(built->install, install)) return std::nullopt;
    auto chosen = built->paths.find("dlc");
    if (chosen == built->paths.end() || chosen->second.empty()) return std::nullopt;
    const fs::path folder = chosen->second;
    // When the chosen folder is data/dlc itself, compared canonically, there is no other folder to
    // report on.
    if (!is_dir(folder) || canonical_or_none(folder) == canonical_or_none(dlc_folder(install))) return std::nullopt;
    return folder;
}

// What the build left out of the chosen folder: files not copied to
// data/dlc that the game does not take, with the reason.
std::vector<DlcEntry> left_out_of(const fs::path& chosen, const fs::path& install) {
    std::vector<DlcEntry> entries;
    for (const auto& path : user_files(chosen)) {
        std::error_code ec;
        // A file whose name is already in data/dlc was copied; a status error counts as not
        // present.
        if (fs::exists(fs::status(dlc_folder(install) / path.filename(), ec))) continue;
        // Only files the check rejects are listed, each with the check's reason and no index or
        // id.
        if (auto index = check::check_addon_file(path); !index)
            entries.push_back(DlcEntry{std::nullopt, std::nullopt, file_name_text(path), false, index.error()});
    }
    return entries;
}

bool listed_before(const DlcEntry& a, const DlcEntry& b) {
    // Entries with an index come first, in index order, then by file name. Example: 3, none
    // "a.nsp", 1 are listed as 1, 3, a.nsp.
    if (a.index.has_value() != b.index.has_value()) return a.index.has_value();
    if (a.index && *a.index != *b.index) return *a.index < *b.index;
    return a.file < b.file;
}

// The extension after the last "."; none for a name like ".png".
std::string_view extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    // Example: "shot.PNG" gives "PNG"; ".png" and "notes" give none.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool is_screenshot(const fs::path& path) {
    const std::string name = path.filename().native();
    auto extension = extension_of(name);
    return platform::equals_ignoring_ascii_case(extension, "png") ||
           platform::equals_ignoring_ascii_case(extension, "bmp");
}

// Hashes the add-on files several at a time, so that the refresh and the
// add-on list, which ask one file after another, find their digests
// remembered.
void identify_addons_at_once(const fs::path& install) {
    std::vector<fs::path> addons = user_files(dlc_folder(install));
    std::erase_if(addons, [](const fs::path& path) { return !check::has_nsp_extension(path); });
    check::identify_all(addons, check::load_target());
}

bool gives_facts(const fs::path& install) { return is_dir(install) && !platform::is_file_system_root(install); }

}  // namespace

Json to_json(const DlcEntry& entry) {
    return Json{{"index", or_null(entry.index)},
                {"id", or_null(entry.id)},
                {"file", entry.file},
                {"needsKeys", entry.needsKeys},
                {"reason", or_null(entry.reason)}};
}

Json to_json(const InstallInfo& info) {
    Json dlc_list = Json::array();
    for (const auto& entry : info.dlcList) dlc_list.push_back(to_json(entry));
    Json overlaps = Json::array();
    for (const auto& overlap : info.modOverlaps) overlaps.push_back(to_json(overlap));
    return Json{{"version", info.version},
                {"dlc", info.dlc},
                {"dlcList", dlc_list},
                {"mods", info.mods},
                {"disabledMods", info.disabledMods},
                {"modOverlaps", overlaps},
                {"icon", or_null(info.icon)},
                {"shots", info.shots},
                {"shotCount", info.shotCount},
                {"reclaimable", info.reclaimable},
                {"used", info.used},
                {"lastPlayed", or_null(info.lastPlayed)},
                {"playSecs", info.playSecs}};
}

std::vector<DlcEntry> dlc_entries(const std::vector<fs::path>& paths, bool upgrade_unpacked) {
    std::vector<DlcEntry> entries;
    for (const auto& path : paths) {
        DlcEntry entry;
        entry.file = file_name_text(path);
        if (auto index = check::check_addon_file(path)) {
            entry.index = *index;
            entry.id = check::addon_title_id(*index);
            // Only the upgrade pack needs keys, and only while it isn't unpacked.
            entry.needsKeys = *index == kUpgradePackIndex && !upgrade_unpacked;
        } else {
            entry.reason = index.error();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<DlcEntry> addon_list(const fs::path& install, const std::optional<State>& built) {
    auto entries = dlc_entries(user_files(dlc_folder(install)), upgrade_pack_unpacked(install));
    if (auto chosen = chosen_addon_folder(install, built)) {
        auto left_out = left_out_of(*chosen, install);
        entries.insert(entries.end(), std::make_move_iterator(left_out.begin()),
                       std::make_move_iterator(left_out.end()));
    }
    // stable_sort keeps listing order between equal entries, such as two unrecognised files with
    // the same name from data/dlc and the chosen folder.
    std::stable_sort(entries.begin(), entries.end(), listed_before);
    return entries;
}

Screenshots screenshots(const fs::path& install) {
    struct Shot {
        std::uint64_t written;
        fs::path path;
    };
    std::vector<Shot> shots;
    std::error_code ec;
    fs::directory_iterator it(install / "screenshots", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!is_screenshot(it->path())) continue;
        // A file whose write time can't be read is neither listed nor counted.
        if (auto written = platform::file_write_time_100ns(it->path())) shots.push_back({*written, it->path()});
    }
    // Newest first; ties keep their listing order.
    std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.written > b.written; });
    Screenshots answer;
    answer.count = shots.size();
    for (std::size_t i = 0; i < shots.size() && i < kShownShots; ++i)
        answer.newest.push_back(platform::path_text(shots[i].path));
    return answer;
}

InstallInfo install_info(const fs::path& install, const FactsHelpers& helpers) {
    InstallInfo info;
    const bool facts = gives_facts(install);
    if (facts) {
        // Hashing first, before refresh_dlc, so both it and addon_list find the digests.
        identify_addons_at_once(install);
        helpers.refresh_dlc(install);
        info.version = exe_version(game_exe(install));
    }
    // Read even without folder facts, for the disabled mods below.
    const auto built = built_state();
    if (facts) {
        info.dlcList = addon_list(install, built);
        // Only recognised add-ons, those with an index, count.
        info.dlc = static_cast<std::uint64_t>(std::count_if(info.dlcList.begin(), info.dlcList.end(),
                                                            [](const DlcEntry& e) { return e.index.has_value(); }));
        auto shots = screenshots(install);
        info.shots = std::move(shots.newest);
        info.shotCount = shots.count;
        if (auto icon = find_icon_image(install / "work" / "icon")) info.icon = platform::path_text(*icon);
        info.reclaimable = sum_path_sizes(reclaimable_dirs(install));
        info.used = path_size(install);
    }
    const Played played = helpers.load_played(install);
    info.lastPlayed = played.lastPlayed;
    info.playSecs = played.seconds;
    // Taken from the built state even when the folder gives no facts.
    if (built) info.disabledMods = built->disabledMods;
    if (facts) {
        const auto roots = mod_roots(install);
        for (const auto& root : roots) info.mods.push_back(root.name);
        // The clash answer depends on the game version read above, which is empty when no version
        // was read.
        info.modOverlaps = mod_overlaps(install, helpers.answers_mod_clashes(info.version), roots);
    }
    return info;
}

Result<InstallInfo> set_dlc_keys(const fs::path& install, const fs::path& chosen, const FactsHelpers& helpers,
                                 const KeysRecorder& record_keys) {
    // A chosen file stands for its folder; a chosen folder is used as is. Example:
    // ".../keys/prod.keys" gives ".../keys".
    const fs::path keys = is_file(chosen) && chosen.has_parent_path() ? chosen.parent_path() : chosen;
    if (!is_file(keys / "prod.keys")) return std::unexpected("No prod.keys found in that folder.");
    if (auto recorded = record_keys(install, keys); !recorded) return std::unexpected(recorded.error());
    helpers.refresh_dlc(install);
    // Recording the keys isn't enough; the refresh must have unpacked the upgrade pack for this to
    // succeed.
    if (!upgrade_pack_unpacked(install))
        return std::unexpected("Couldn't unpack the 4++ Upgrade Pack with that prod.keys file.");
    return install_info(install, helpers);
}

}  // namespace qor::state
