// Starting the built game with the player's choices as environment
// variables, and the watcher that waits for it: play time, the launcher
// window brought back, and the events `game-theme`, `played`, `game-crashed`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "records/records.h"
#include "platform/window_sink.h"

namespace qor::play {

namespace fs = std::filesystem;

// The arguments of `play`; an absent optional was not sent.
struct PlayOptions {
    std::string install;
    std::optional<bool> mods;
    std::optional<std::string> onPlay;
    std::optional<std::string> theme;
    std::optional<bool> showLog;
    std::optional<std::vector<std::string>> disabledMods;
    std::optional<bool> controlsHint;
    std::optional<bool> cheats;
    std::optional<std::string> updateNotice;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables the game gets beside the launcher's own, in their order:
// QOR_MODS or QOR_MODS_DISABLED, QOR_KEYS_NOTICE, QOR_CHEATS,
// QOR_UPDATE_NOTICE, QOR_THEMES_DIR, QOR_THEME. The disabled mods come from
// `stored` only when the call sent none.
Environment game_environment(const PlayOptions& options, const std::optional<State>& stored,
                             const std::optional<fs::path>& themes);

// The theme id the game saved in its settings file during the play (the
// file named by work/build/game.ini's QOR_SETTINGS_FILE, written at or after
// `since`), or none.
std::optional<std::string> game_chosen_theme(const fs::path& install, std::uint64_t since);

// The `play` command: the add-on refresh, the game started (no shell; its
// output goes nowhere unless `showLog` is true), play.json stamped, the
// window handled as `onPlay` says, and a watcher thread unless the launcher
// closes itself. `resources` is the folder beside the launcher (its builder
// and themes). The error is "couldn't start the game (<system text>)";
// "Close the game first." while a copy of the game runs, whichever launcher
// started it; or, when the game started but no watcher could, a text that
// says its time isn't counted.
Result<void> play(WindowSink& window, const std::optional<fs::path>& resources, const PlayOptions& options);

}  // namespace qor::play
