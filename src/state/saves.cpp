#include "state/saves.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "platform/folder_trees.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/removal.h"
#include "platform/text.h"
#include "state/install_folder.h"
#include "state/state_file.h"

namespace qor::state {

using platform::CopyFailure;
using platform::is_dir;
using platform::is_file;
using platform::remove_path;

namespace {

using platform::os_error_text;
using platform::path_text;

bool folder_has_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

bool exists_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// "copying the saves: <error>", naming the file or folder it failed on;
// "can't move <path>: <why>" for what no copy can take.
std::string saves_copy_error(const fs::path& save_dir, const CopyFailure& failure) {
    if (failure.refused) return "can't move " + path_text(save_dir / failure.entry) + ": " + failure.error;
    const std::string entry = failure.entry.empty() ? "" : path_text(failure.entry) + ": ";
    return "copying the saves: " + entry + failure.error;
}

// Where the saves' copy goes: the folder a link there names, so that a
// player's link to another disk stays a link.
fs::path copy_place(const fs::path& save_dir) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(save_dir, ec)) || !is_dir(save_dir)) return save_dir;
    fs::path real = fs::canonical(save_dir, ec);
    return ec ? save_dir : real;
}

// The whole save folder is copied beside its place and renamed into it, so
// a copy cut short leaves the target as it was; nothing else at the target
// changes when this fails.
Result<void> place_save_copy(const SavePaths& from, const SavePaths& to) {
    const fs::path place = copy_place(to.save_dir);
    if (is_dir(from.save_dir)) {
        if (auto copied = platform::copy_tree_into_place(from.save_dir, place); !copied)
            return std::unexpected(saves_copy_error(from.save_dir, copied.error()));
        return {};
    }
    platform::remove_leftover_work_folders(place);
    std::error_code ec;
    fs::create_directories(to.save_dir, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return {};
}

// A settings file that is a file (or a link to one) moves; a folder of
// that name stays where it is; anything else would be lost and refuses the
// move before anything is copied.
Result<bool> settings_to_move(const fs::path& settings) {
    if (!exists_at(settings) || is_dir(settings)) return false;
    if (auto why = platform::why_not_copied_whole(settings))
        return std::unexpected("can't move " + path_text(settings) + ": " + *why);
    return true;
}

Result<void> copy_settings(const SavePaths& from, const SavePaths& to) {
    if (auto copied = platform::copy_file_over(from.settings_file, to.settings_file); !copied)
        return std::unexpected("copying settings.ini: " + copied.error());
    return {};
}

// Points work/build/game.ini at the new place, when it can be read.
Result<void> rewrite_game_ini(const fs::path& install, const SaveValues& values) {
    const fs::path ini = install / "work" / "build" / "game.ini";
    auto text = platform::read_utf8_file(ini);
    if (!text) return {};
    auto written = platform::write_file_atomically(ini, with_save_lines(*text, values.save, values.settings));
    if (!written) return std::unexpected("game.ini: " + written.error());
    return {};
}

// ---- The mark of a source being removed ----

// Beside the target's save folder, while the source of a complete move is
// removed: a move killed then is finished by the same move asked again. It
// is written only once game.ini names the target, so the game can't have
// written to the source since.
fs::path removal_mark(const SavePaths& target) { return target.save_dir.parent_path() / ".save.removing-source"; }

// The mark's text names the source's place (the folder of its save folder
// and settings file).
std::string removal_mark_text(const SavePaths& source) { return source.save_dir.parent_path().native() + "\n"; }

// Whether the mark beside `target` says that `source` is being removed; a
// link there is never followed.
bool removal_marked(const SavePaths& target, const SavePaths& source) {
    const std::string expected = removal_mark_text(source);
    auto text = platform::read_file_bytes(removal_mark(target), expected.size(), platform::FinalLink::Refused);
    return text && *text == expected;
}

// Removes a file or a link at the mark's name; a folder there stays.
void remove_mark_file(const fs::path& mark) {
    std::error_code ec;
    const auto status = fs::symlink_status(mark, ec);
    if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(mark, ec);
}

void clear_removal_mark(const SavePaths& target, const SavePaths& source) {
    if (removal_marked(target, source)) remove_mark_file(removal_mark(target));
}

// Without the mark (it could not be written) the move goes on as it would:
// only a kill during the removal can't be finished then.
void mark_removal(const SavePaths& target, const SavePaths& source) {
    remove_mark_file(removal_mark(target));  // never written through a link
    (void)platform::write_file_atomically(removal_mark(target), removal_mark_text(source));
}

// Only what was moved goes: a file named save or a folder named
// settings.ini stays.
void remove_moved_source(const SavePaths& source, bool settings_moved) {
    if (is_dir(source.save_dir)) remove_path(source.save_dir);
    if (settings_moved) remove_path(source.settings_file);
}

// Ends a move that was stopped while its source was removed: the target
// has been whole and named by game.ini since the mark was written.
void finish_removal(const SavePaths& source, const SavePaths& target) {
    platform::flush_file_system(target.save_dir);
    const bool settings_moved = is_file(target.settings_file) && settings_to_move(source.settings_file).value_or(false);
    remove_moved_source(source, settings_moved);
    clear_removal_mark(target, source);
}

std::optional<fs::path> known_folder(const fs::path& install, std::string_view which, std::string_view saves) {
    if (which == "install") return install;
    if (which == "dlc") return install / "data" / "dlc";
    if (which == "mods") return install / "mods";
    if (which == "logs") return install / "logs";
    if (which == "save") return save_paths(install, saves).save_dir;
    if (which == "reports") return install / "reports";
    if (which == "screenshots") return install / "screenshots";
    return std::nullopt;
}

// Removes a failed move's copies: the target's save folder was empty (or
// missing) and its settings file absent before the move began.
void take_back_copies(const SavePaths& target, bool had_save_dir) {
    std::error_code ec;
    if (!had_save_dir) {
        remove_path(target.save_dir);
    } else if (fs::is_directory(fs::symlink_status(target.save_dir, ec))) {
        for (fs::directory_iterator it(target.save_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            remove_path(it->path());
    }
    if (fs::is_regular_file(fs::symlink_status(target.settings_file, ec))) remove_path(target.settings_file);
}

}  // namespace

Result<void> move_saves(const fs::path& install, std::string_view to) {
    if (to != "install" && to != "appdata") return std::unexpected(std::string("unknown place"));
    if (platform::game_running()) return std::unexpected(std::string("Close the game first."));
    const std::string_view from = to == "install" ? "appdata" : "install";
    const SavePaths source = save_paths(install, from);
    const SavePaths target = save_paths(install, to);
    if (folder_has_entries(target.save_dir) || is_file(target.settings_file)) {
        if (!removal_marked(target, source))
            return std::unexpected("There are already saves in " + path_text(target.save_dir.parent_path()) +
                                   ". Move or delete them first.");
        finish_removal(source, target);
        return {};
    }
    auto settings_moved = settings_to_move(source.settings_file);
    if (!settings_moved) return std::unexpected(settings_moved.error());
    // Marks of earlier moves between the two places are stale: the target
    // holds nothing, so it is no complete copy and no removal of it runs.
    clear_removal_mark(target, source);
    clear_removal_mark(source, target);
    const bool had_save_dir = exists_at(target.save_dir);
    if (auto placed = place_save_copy(source, target); !placed) return placed;
    Result<void> moved;
    if (*settings_moved) moved = copy_settings(source, target);
    if (moved) moved = rewrite_game_ini(install, game_ini_save_values(to));
    if (!moved) {
        // What was copied goes again, so that trying once more is not refused.
        take_back_copies(target, had_save_dir);
        return moved;
    }
    mark_removal(target, source);
    // The copies reach the disk before the saves they copy go.
    platform::flush_file_system(target.save_dir);
    remove_moved_source(source, *settings_moved);
    clear_removal_mark(target, source);
    return {};
}

Result<void> open_folder(const fs::path& install, std::string_view which, std::string_view saves) {
    auto folder = known_folder(install, which, saves);
    if (!folder) return std::unexpected(std::string("unknown folder"));
    std::error_code ec;
    if (which == "mods") fs::create_directories(install / "mods" / "contents", ec);
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return platform::shell_open_path(*folder);
}

Result<std::vector<std::string>> set_mod_enabled(const std::string& mod_name, bool enabled) {
    auto stored = read_state_to_change();
    if (!stored) return std::unexpected(stored.error());
    State state = std::move(*stored);
    auto& disabled = state.disabledMods;
    auto same_mod = [&](const std::string& name) { return platform::equals_ignoring_ascii_case(name, mod_name); };
    if (enabled) std::erase_if(disabled, same_mod);
    else if (std::none_of(disabled.begin(), disabled.end(), same_mod)) disabled.push_back(mod_name);
    if (auto saved = save_state(state); !saved) return std::unexpected(saved.error());
    return disabled;
}

Result<void> make_shortcuts(const State& state) {
    auto exe = platform::own_program_file();
    if (!exe) return std::unexpected(exe.error());
    const fs::path game_icon = fs::path(state.install) / "work" / "icon" / "qor.ico";
    const fs::path icon = is_file(game_icon) ? game_icon : *exe;
    using platform::ShortcutPlace;
    const std::pair<ShortcutPlace, bool> places[] = {{ShortcutPlace::Desktop, state.desktop},
                                                     {ShortcutPlace::StartMenu, state.startMenu}};
    // Unwanted ones go first, and a failed removal stops nothing.
    for (const auto& [place, wanted] : places)
        if (!wanted) (void)platform::set_shortcut(place, false, *exe, icon);
    for (const auto& [place, wanted] : places)
        if (wanted)
            if (auto made = platform::set_shortcut(place, true, *exe, icon); !made) return made;
    return {};
}

}  // namespace qor::state
