// The facts about a built install that the Ready, Mods, DLC and Settings
// screens show, gathered in one pass: version, add-ons, mods and their
// clashes, screenshots, icon, space and play time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"
#include "state/mods.h"

namespace qor::state {

namespace fs = std::filesystem;

// The 4++ Upgrade Pack: its unpacked folder needs the player's prod.keys.
inline constexpr std::uint32_t kUpgradePackIndex = 100;

// One file of the add-on folder: its add-on index, or why the game leaves it out.
struct DlcEntry {
    std::optional<std::uint32_t> index;
    std::optional<std::string> id;  // the add-on's title ID, exactly when `index` is set
    std::string file;  // the file's name
    bool needsKeys = false;  // the Upgrade Pack without its unpacked folder
    std::optional<std::string> reason;

    bool operator==(const DlcEntry&) const = default;
};

struct InstallInfo {
    std::string version;
    std::uint64_t dlc = 0;  // entries with an index
    std::vector<DlcEntry> dlcList;
    std::vector<std::string> mods;
    std::vector<std::string> disabledMods;
    std::vector<ModOverlap> modOverlaps;
    std::optional<std::string> icon;
    std::vector<std::string> shots;  // the 48 newest, newest first
    std::uint64_t shotCount = 0;
    std::uint64_t reclaimable = 0;
    std::uint64_t used = 0;
    std::optional<std::uint64_t> lastPlayed;
    std::uint64_t playSecs = 0;
};

Json to_json(const DlcEntry& entry);
Json to_json(const InstallInfo& info);

// What the facts need of the layers above the install folder.
struct FactsHelpers {
    // Unpacks copied add-ons that are not unpacked yet, and waits.
    std::function<void(const fs::path& install)> refresh_dlc;
    // Whether a game printing this "--version" text answers "--mod-clashes".
    std::function<bool(std::string_view version_text)> answers_mod_clashes;
    // The install's play record.
    std::function<Played(const fs::path& install)> load_played;
};

// One entry per path, in order; `upgrade_unpacked` tells whether
// data/dlc-romfs/100 is a folder.
std::vector<DlcEntry> dlc_entries(const std::vector<fs::path>& paths, bool upgrade_unpacked);

// The add-ons of data/dlc, then what the game leaves out of the player's
// chosen add-on folder of `built` (the stored record of a built install),
// sorted: recognised ones by index, then the rest, ties by file name.
std::vector<DlcEntry> addon_list(const fs::path& install, const std::optional<State>& built);

struct Screenshots {
    std::vector<std::string> newest;  // at most 48, newest first
    std::uint64_t count = 0;
};
// The .png and .bmp files of <install>/screenshots.
Screenshots screenshots(const fs::path& install);

// Every fact, in order. A missing install folder, or one that is a file or
// a file-system root, gives the empty values except what launcher.json and
// play.json say. Never fails.
InstallInfo install_info(const fs::path& install, const FactsHelpers& helpers);

// Records the key folder of the chosen prod.keys (or folder), unpacks the
// Upgrade Pack with it, and answers the fresh facts; or the refusal.
using KeysRecorder = std::function<Result<void>(const fs::path& install, const fs::path& keys)>;
Result<InstallInfo> set_dlc_keys(const fs::path& install, const fs::path& chosen, const FactsHelpers& helpers,
                                 const KeysRecorder& record_keys);

}  // namespace qor::state
