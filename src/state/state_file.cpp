/*
 * Reads and writes the launcher's record in launcher.json, and finds an install's icon image.
 * Readers come in three strengths: read_state gives a record or nothing, read_stored_state tells a
 * missing file (a blank record) from an unfit one (a blank record plus the reason), and
 * read_state_to_change refuses an unfit file so that saving cannot overwrite what it couldn't
 * read. load_state first puts back a build kept in work/previous when the game's exe is gone. It
 * then, like built_state, answers only when the game is built, filling in a missing icon.
 */
#include "state/state_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/removal.h"
#include "platform/text.h"
#include "state/icon_file.h"
#include "state/install_folder.h"
#include "records/json_value.h"

namespace qor::state {

using platform::is_file;
using platform::remove_path;

namespace {

// Moves each item of the kept build over its namesake in work/.
void restore_items(const fs::path& work, const fs::path& previous, const std::vector<fs::path>& items) {
    for (const auto& item : items) {
        std::error_code ec;
        // With previous = work/previous, the item work/previous/build/qor.exe lands at
        // work/build/qor.exe, and work/previous/shaders/glsl lands at work/shaders/glsl.
        const fs::path target = work / item.lexically_relative(previous);
        // The namesake goes first so that a folder in the way cannot stop the rename; errors here
        // are passed over, and an item that didn't move stays in previous.
        remove_path(target);
        fs::create_directories(target.parent_path(), ec);
        fs::rename(item, target, ec);
    }
}

// What a kept build holds: the entries of previous/build in listing order,
// then previous/shaders/glsl when it is there.
std::vector<fs::path> kept_build_items(const fs::path& previous) {
    std::vector<fs::path> items;
    std::error_code ec;
    fs::directory_iterator it(previous / "build", ec);
    if (!ec)
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // A failed step ends the listing; the items found so far are still restored.
            if (ec) break;
            items.push_back(it->path());
        }
    const fs::path glsl = previous / "shaders" / "glsl";
    if (fs::exists(fs::symlink_status(glsl, ec))) items.push_back(glsl);
    return items;
}

void restore_kept_build(const State& state, bool build_running) {
    const fs::path install = state.install;
    // Nothing is restored while the game's exe exists or a build is running, nor when previous
    // holds no qor.exe.
    if (is_file(game_exe(install))) return;
    if (build_running) return;
    const fs::path work = install / "work";
    const fs::path previous = work / "previous";
    if (!is_file(previous / "build" / "qor.exe")) return;
    restore_items(work, previous, kept_build_items(previous));
    // previous is removed only once the restore brought back the game's exe; otherwise it stays
    // for a later try.
    if (is_file(game_exe(install))) remove_path(previous);
}

// The record when its install's game is built, with `icon` filled in when
// it was empty.
std::optional<State> if_built(std::optional<State> state) {
    if (!state || !is_file(game_exe(state->install))) return std::nullopt;
    // The icon is filled in only on the returned record; nothing is saved.
    if (!state->icon)
        if (auto icon = find_icon_image(fs::path(state->install) / "work" / "icon"))
            state->icon = platform::path_text(*icon);
    return state;
}

// The record launcher.json's text holds, or why it holds none.
Result<State> state_in(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return std::unexpected(value.error());
    return read_state_json(*value);
}

}  // namespace

fs::path state_file_path() {
    // The variable replaces the usual place only when its text is UTF-8.
    if (const char* value = std::getenv("QOR_LAUNCHER_STATE")) {
        std::string_view text(value);
        if (platform::is_utf8(text)) return fs::path(text);
    }
    return platform::launcher_data_dir() / "launcher.json";
}

State blank_state() {
    State state;
    state.onPlay.clear();
    state.mods = false;
    state.controlsHint = false;
    state.cheats = false;
    return state;
}

std::optional<State> read_state() {
    auto text = platform::read_utf8_file(state_file_path());
    if (!text) return std::nullopt;
    auto state = state_in(*text);
    if (!state) return std::nullopt;
    return std::move(*state);
}

Result<StoredState> read_stored_state() {
    const fs::path path = state_file_path();
    auto bytes = platform::read_file_to_change(path);
    if (!bytes) return std::unexpected(bytes.error());
    // A missing launcher.json is a blank record with no reason; a failed read is an error.
    if (!*bytes) return StoredState{blank_state(), std::nullopt};
    auto state = platform::is_utf8(**bytes) ? state_in(**bytes) : std::unexpected(platform::os_error_text(EILSEQ));
    // An unfit file answers a blank record with "path: why" as its reason.
    if (!state) return StoredState{blank_state(), platform::path_text(path) + ": " + state.error()};
    return StoredState{std::move(*state), std::nullopt};
}

Result<State> read_state_to_change() {
    auto stored = read_stored_state();
    if (!stored) return std::unexpected(stored.error());
    if (stored->unfit) return std::unexpected(*stored->unfit);
    return std::move(stored->state);
}

Result<fs::path> set_state_file_aside() {
    constexpr int kMaxKept = 100;
    const fs::path path = state_file_path();
    const std::string kept = path.filename().native() + ".broken";
    // Candidate n is named launcher.json.broken for 1 and launcher.json.broken-n after that (3
    // gives launcher.json.broken-3), with kMaxKept passed as the limit.
    return platform::rename_to_free_name(
        path, kMaxKept, [&](int n) { return path.parent_path() / (n == 1 ? kept : kept + "-" + std::to_string(n)); });
}

std::string state_file_text(const State& state) { return pretty_json(to_json(state)); }

Result<void> save_state(const State& state) {
    const fs::path path = state_file_path();
    // A bare file name has no folder to create.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(platform::os_error_text(ec.value()));
    }
    return platform::write_file_atomically(path, state_file_text(state));
}

std::optional<State> built_state() { return if_built(read_state()); }

std::optional<State> load_state(bool build_running) {
    auto stored = read_state();
    // The restore runs before if_built, so a restored exe lets the record through.
    if (stored) restore_kept_build(*stored, build_running);
    return if_built(std::move(stored));
}

bool straight_to_game() {
    auto state = read_state();
    return state && state->straightToGame && is_file(game_exe(state->install));
}

std::optional<fs::path> find_icon_image(const fs::path& folder) {
    for (const char* name : {"icon.jpg", "icon.png"})
        if (is_file(folder / name)) return folder / name;
    const fs::path ico = folder / "qor.ico";
    if (!is_file(ico)) return std::nullopt;
    auto bytes = platform::read_file_bytes(ico);
    // An unreadable qor.ico, or one with no PNG inside, is answered as itself.
    if (!bytes) return ico;
    auto png = first_png_in_ico(*bytes);
    if (!png) return ico;
    // The PNG is written as icon.png, which the next lookup finds before qor.ico.
    const fs::path out = folder / "icon.png";
    (void)platform::write_file_atomically(out, *png);
    return out;
}

}  // namespace qor::state
