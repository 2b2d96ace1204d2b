// Adopting an install built earlier (on another computer, before a
// reinstall, or in a folder since moved) as the launcher's one install.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qor::state {

namespace fs = std::filesystem;

// Shows a folder picker with the title and waits; none when the player
// closed it without a folder.
using FolderPicker = std::function<std::optional<std::string>(const std::string& title)>;

// The folder given (trimmed), or one the player picks when it is missing or
// blank; then adopt_install.
Result<State> locate_install(const std::optional<std::string>& given, const FolderPicker& pick);

// Checks that the folder (or the file or folder inside an install) holds
// this project's built game, makes the record for it from the stored one
// and the install's own files, prepares the install's folders, writes
// game.ini when the game has none, and saves launcher.json. A stored
// record that is there but can't be read is answered and kept.
Result<State> adopt_install(const fs::path& chosen);

// The game.ini written beside a built game that has none, for a `saves` value.
std::string fresh_game_ini(std::string_view saves);

}  // namespace qor::state
