// play.json: the play time of the install played last, one `Played` record
// beside launcher.json, and the game's log of a play.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/records.h"

namespace qor::play {

namespace fs = std::filesystem;

// launcher.json's path with its file name replaced by "play.json", so the
// file follows QOR_LAUNCHER_STATE. Worked out on every call.
fs::path play_json_path();

// The file's form: two-space pretty JSON, keys in record order, `lastPlayed`
// a number or null, no line break after the closing brace.
std::string played_file_text(const Played& played);

// The stored record of `install`; a fresh one (never played, 0 seconds) when
// the file is missing, unreadable, not a `Played`, or another install's
// (compared byte for byte). Never fails.
Played load_played(std::string_view install);

// Writes play.json whole and atomically, its folder created first (a
// failure there shows in the write). The error is the system's text.
Result<void> save_played(const Played& played);

// The seconds a play from `start` to `now` (Unix seconds) adds: 0 when the
// clock went back during it, never a negative amount.
std::uint64_t seconds_to_add(std::uint64_t start, std::uint64_t now);

// The two changes a play makes to play.json: `lastPlayed` set at its start,
// the seconds added at its end. Each reads the file afresh and writes it
// whole; within the launcher they take turns, so two plays ending together
// both count. A failed write is ignored; a play.json that is there but
// can't be read or holds no record is left as it was.
void stamp_play_start(std::string_view install, std::uint64_t start);
void add_play_seconds(std::string_view install, std::uint64_t start, std::uint64_t now);

// The newest "qor_*" entry of the game's log folder (game.ini's QOR_LOG_DIR,
// else <install>/logs) written at or after `since` (100 ns units since
// 1601); between equal times the one listed later. None without one.
std::optional<fs::path> game_log_since(const fs::path& install, std::uint64_t since);

}  // namespace qor::play
