#include "state/locate.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "state/install_folder.h"
#include "state/state_file.h"
#include "state/toml_file.h"

namespace qor::state {

using platform::is_dir;
using platform::is_file;
using platform::path_begins_with;

namespace {

using platform::path_text;

// A string value; one holding a NUL names no path and would make the
// record unreadable, so it counts as no string.
std::optional<std::string> toml_string(const toml::table* table, std::string_view key) {
    if (!table) return std::nullopt;
    const auto* value = (*table)[key].as_string();
    if (!value || value->get().find('\0') != std::string::npos) return std::nullopt;
    return value->get();
}

// The player's dump paths as the builder's configuration names them.
void take_config_paths(const fs::path& root, State& state) {
    auto config = read_toml_file(root / "config.toml");
    if (!config) return;
    const toml::table* input = (*config)["input"].as_table();
    const toml::table* tools = (*config)["tools"].as_table();
    static constexpr std::pair<std::string_view, const char*> kInputSlots[] = {{"base_nsp", "base"},
                                                                               {"update_nsp", "update"},
                                                                               {"dlc_dir", "dlc"},
                                                                               {"exefs_dir", "exefs"},
                                                                               {"romfs_dir", "romfs"}};
    for (const auto& [key, slot] : kInputSlots)
        if (auto value = toml_string(input, key)) state.paths[slot] = *value;
    if (auto keys = toml_string(tools, "keys_dir")) state.paths["keys"] = *keys;
    else if (auto keys = toml_string(input, "keys_dir")) state.paths["keys"] = *keys;
    if (toml_string(input, "base_nsp")) state.mode = "files";
}

// The extracted folders the build left in data/, for slots the
// configuration did not name.
void take_data_folders(const fs::path& root, State& state) {
    for (const char* slot : {"exefs", "romfs", "dlc"}) {
        const fs::path folder = root / "data" / slot;
        if (!state.paths.contains(slot) && is_dir(folder)) state.paths[slot] = path_text(folder);
    }
}

// The saves place, when the record has none: the install's own, unless
// game.ini puts the saves in the per-user folder or anywhere outside.
std::string saves_place(const fs::path& root) {
    auto save = game_ini_path(root, "QOR_SAVE");
    if (!save) return "install";
    const std::string text = path_text(*save);
    if (text.find("APPDATA") != std::string::npos || text.find("AppData") != std::string::npos) return "appdata";
    if (save->is_absolute() && !path_begins_with(*save, root)) return "appdata";
    return "install";
}

bool has_dlss(const fs::path& root) {
    for (const auto& folder : game_folders(root))
        if (is_file(folder / "nvngx_dlss.dll")) return true;
    return false;
}

std::optional<std::string> icon_of(const fs::path& root) {
    auto icon = find_icon_image(root / "work" / "icon");
    if (!icon) icon = find_icon_image(root / "icon");
    if (!icon) return std::nullopt;
    return path_text(*icon);
}

void prepare_folders(const fs::path& root) {
    std::error_code ec;
    for (const fs::path& folder :
         {root / "mods" / "contents", root / "screenshots", root / "logs", root / "data" / "dlc"})
        fs::create_directories(folder, ec);
}

void write_missing_game_ini(const fs::path& exe, std::string_view saves) {
    if (!exe.has_parent_path()) return;
    const fs::path ini = exe.parent_path() / "game.ini";
    if (is_file(ini)) return;
    (void)platform::write_file_atomically(ini, fresh_game_ini(saves));
}

// A path as the errors quote it: its first characters when it is long.
std::string quoted_path(const fs::path& path) {
    return "'" + platform::quote_prefix(path_text(path), platform::kQuotedPathBytes) + "'";
}

bool names_this_game(const std::string& version) {
    const std::string lower = platform::ascii_lower(version);
    return lower.find("qor") != std::string::npos || lower.find("derira") != std::string::npos;
}

// The record for an install at `root_text`: the stored one when it is the
// same install, else the stored choices without what belonged to the other.
State record_for(const std::string& root_text, State state) {
    if (state.install == root_text) return state;
    state.install = root_text;
    state.freeUp = false;
    state.desktop = false;
    state.startMenu = false;
    state.originalsOffered = true;
    state.paths.clear();
    state.disabledMods.clear();
    return state;
}

// Writes the found install's record. A launcher.json that held no record
// is kept beside it first, so that nothing it held is lost.
Result<void> save_found(const State& state, const StoredState& stored) {
    if (stored.unfit)
        if (auto kept = set_state_file_aside(); !kept) return std::unexpected(kept.error());
    return save_state(state);
}

}  // namespace

std::string fresh_game_ini(std::string_view saves) {
    const SaveValues values = game_ini_save_values(saves);
    return "# Written by the QOR Zarore launcher: how qor.exe runs on its own (decision 0050).\n"
           "QOR_EXEFS=../exefs\n"
           "QOR_ROMFS=../../data/romfs\n"
           "QOR_SAVE=" +
           values.save +
           "\n"
           "QOR_SETTINGS_FILE=" +
           values.settings +
           "\n"
           "QOR_MOUSE=1\n"
           "QOR_AUDIO=1\n"
           "QOR_RUMBLE=1\n"
           "QOR_RECORD=0\n";
}

Result<State> locate_install(const std::optional<std::string>& given, const FolderPicker& pick) {
    const std::string text = given ? std::string(platform::trim_ascii_space(*given)) : std::string();
    if (!text.empty()) return adopt_install(text);
    auto chosen = pick("Locate installed game");
    if (!chosen || chosen->empty()) return std::unexpected(std::string("No folder chosen."));
    return adopt_install(*chosen);
}

Result<State> adopt_install(const fs::path& chosen) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(chosen, ec);
    auto root = install_root_of(ec ? chosen : canonical);
    if (!root) root = install_root_of(chosen);
    if (!root) return std::unexpected("No Tamberlin 4 game found in " + quoted_path(chosen) + ".");
    const std::string root_text = path_text(*root);
    const fs::path exe = game_exe(*root);
    if (!is_file(exe)) return std::unexpected("No qor.exe found in " + quoted_path(*root) + ".");
    const std::string version = exe_version(exe);
    if (!version.empty() && !names_this_game(version))
        return std::unexpected(quoted_path(exe) + " is not Tamberlin 4 Zarore.");

    auto stored = read_stored_state();
    if (!stored) return std::unexpected(stored.error());
    State state = record_for(root_text, stored->state);
    take_config_paths(*root, state);
    if (state.mode.empty()) state.mode = "folders";
    take_data_folders(*root, state);
    if (state.saves.empty()) state.saves = saves_place(*root);
    state.fsr = true;
    state.dlss = has_dlss(*root);
    state.icon = icon_of(*root);
    prepare_folders(*root);
    write_missing_game_ini(exe, state.saves);
    if (auto saved = save_found(state, *stored); !saved) return std::unexpected(saved.error());
    return state;
}

}  // namespace qor::state
