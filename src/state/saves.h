// Small changes to an install's surroundings at the player's request: the
// saves moved between the install and the per-user folder, known folders
// opened, mods switched on and off, shortcuts made or removed.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qor::state {

namespace fs = std::filesystem;

// Moves the save folder and settings.ini to `to` ("install" or "appdata")
// and points game.ini at them; the source goes only after everything was
// copied and game.ini written. Asked again after it was stopped, it
// finishes only where game.ini names the target and the target holds all
// the source still holds; else nothing is removed.
Result<void> move_saves(const fs::path& install, std::string_view to);

// Opens one of the install's known folders ("install", "dlc", "mods",
// "logs", "save", "reports", "screenshots"), creating it first.
Result<void> open_folder(const fs::path& install, std::string_view which, std::string_view saves);

// Switches a mod on or off in launcher.json; answers the disabled list. A
// launcher.json that is there but can't be read is answered and kept.
Result<std::vector<std::string>> set_mod_enabled(const std::string& mod_name, bool enabled);

// Makes or removes the desktop and start-menu shortcuts as the record says.
Result<void> make_shortcuts(const State& state);

}  // namespace qor::state
