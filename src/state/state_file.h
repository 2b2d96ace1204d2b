// The launcher's memory of its one install: launcher.json, read and written
// whole, and the queries built on it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qor::state {

namespace fs = std::filesystem;

// launcher.json: $QOR_LAUNCHER_STATE when set and valid UTF-8, else in the
// per-user folder. Worked out on every call.
fs::path state_file_path();

// A record with every text empty (`onPlay` too), every flag false, no
// paths, no disabled mods and no icon: what is built on when none is stored.
State blank_state();

// The stored record, or none for any problem (missing, unreadable, not
// UTF-8, not one JSON value, not a valid State). Never writes.
std::optional<State> read_state();

// launcher.json as a command that changes it finds it.
struct StoredState {
    State state;  // the record; a blank one when there is none
    // Set when the file was read whole but holds no record (bytes that are
    // not UTF-8, no JSON, no valid State): "<path>: <reason>".
    std::optional<std::string> unfit;
};

// The stored record for a command that changes it and writes it back: a
// blank record when there is no file; the reason when the file is there but
// can't be read whole, so that it is never replaced.
Result<StoredState> read_stored_state();

// The same, refusing a file that holds no record as well, so that it is
// never replaced by a record that lost what it held.
Result<State> read_state_to_change();

// Keeps a launcher.json that holds no record: renames it (a link as itself)
// to the first free one of "launcher.json.broken", "launcher.json.broken-2",
// ... in its folder, never over a file there, so that its bytes stay as
// they were. Answers the name it took.
Result<fs::path> set_state_file_aside();

// The record in the file's pretty form: two-space indentation, keys in
// record order, no line break at the end.
std::string state_file_text(const State& state);

// Writes launcher.json (its folder created first); the error is the
// operating system's text.
Result<void> save_state(const State& state);

// The stored record when its install's game is built, with `icon` filled in
// when it was empty (not written back).
std::optional<State> built_state();

// Restores a build kept in work/previous when the game is missing and no
// build runs (`build_running`), then answers built_state. Never fails.
std::optional<State> load_state(bool build_running);

// Whether start-up goes straight into the game.
bool straight_to_game();

// The picture to show as the game's icon from a work/icon folder: icon.jpg,
// icon.png, or the first PNG image inside qor.ico (written out as icon.png),
// else qor.ico itself; none without any of them.
std::optional<fs::path> find_icon_image(const fs::path& folder);

}  // namespace qor::state
