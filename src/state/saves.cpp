#include "state/saves.h"

#include <sys/stat.h>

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

// Whether game.ini's text sends the game's saves to the place of `values`:
// its QOR_SAVE line, and its QOR_SETTINGS_FILE line when there is one.
bool game_ini_names(const std::string& text, const SaveValues& values) {
    if (ini_value(text, "QOR_SAVE") != values.save) return false;
    const auto settings = ini_value(text, "QOR_SETTINGS_FILE");
    return !settings || *settings == values.settings;
}

bool on_one_file_system(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// Makes the copies and their names reach the disk: those in the save
// folder (a link there may lead to another disk) and the settings file
// beside it.
void flush_copies(const SavePaths& target) {
    const fs::path folder = target.save_dir.parent_path();
    platform::flush_file_system(target.save_dir);
    if (!on_one_file_system(target.save_dir, folder)) platform::flush_file_system(folder);
}

// Only what was moved goes: a file named save or a folder named
// settings.ini stays.
void remove_moved_source(const SavePaths& source, bool settings_moved) {
    if (is_dir(source.save_dir)) remove_path(source.save_dir);
    if (settings_moved) remove_path(source.settings_file);
}

// ---- The proof that the copies hold the source ----

// `entry` and the names beside it in its folder that differ from it only
// in case, sorted.
std::vector<fs::path> with_case_twins(const fs::path& entry) {
    std::vector<fs::path> twins{entry};
    std::error_code ec;
    fs::directory_iterator it(entry.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& other = it->path();
        if (other.filename() != entry.filename() &&
            platform::equals_ignoring_ascii_case(other.filename().native(), entry.filename().native()))
            twins.push_back(other);
    }
    std::sort(twins.begin(), twins.end());
    return twins;
}

std::string joined_with_and(const std::vector<fs::path>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
        text += path_text(paths[i]);
    }
    return text;
}

// "Can't move the saves: <target> couldn't hold <entry> whole ...", naming
// the names that differ only in case when the entry has such twins.
std::string not_held_whole(const SavePaths& source, const SavePaths& target, const fs::path& entry) {
    const std::vector<fs::path> named = with_case_twins(entry);
    std::string text = "Can't move the saves: " + path_text(target.save_dir.parent_path()) + " couldn't hold " +
                       joined_with_and(named) + " whole";
    if (named.size() > 1) text += ": their names differ only in case, which the drive there may take for one name";
    return text + ". The saves stay in " + path_text(source.save_dir.parent_path()) + ".";
}

// The first of the source's saves, its save folder or its settings file
// that the target doesn't hold as the copy makes it; none when it holds
// everything a move takes.
std::optional<fs::path> first_lacking(const SavePaths& source, const SavePaths& target, bool settings_moved) {
    if (is_dir(source.save_dir))
        if (auto lacking = platform::first_not_held(target.save_dir, source.save_dir))
            return lacking->empty() ? source.save_dir : source.save_dir / *lacking;
    if (settings_moved && !platform::holds_whole_copy(target.settings_file, source.settings_file))
        return source.settings_file;
    return std::nullopt;
}

// Reads the placed copies back: the target must hold every save and the
// settings file as the source has them.
Result<void> copies_proved(const SavePaths& source, const SavePaths& target, bool settings_moved) {
    if (auto lacking = first_lacking(source, target, settings_moved))
        return std::unexpected(not_held_whole(source, target, *lacking));
    return {};
}

// ---- A target that holds saves already ----

bool holds_saves(const SavePaths& place) { return folder_has_entries(place.save_dir) || is_file(place.settings_file); }

// The place ("install" or "appdata") work/build/game.ini, as read now,
// sends the saves to; none when it names neither or can't be read.
std::optional<std::string_view> place_in_use(const fs::path& install) {
    const auto text = platform::read_utf8_file(install / "work" / "build" / "game.ini");
    if (!text) return std::nullopt;
    for (std::string_view place : {"install", "appdata"})
        if (game_ini_names(*text, game_ini_save_values(place))) return place;
    return std::nullopt;
}

// Finishes a move stopped after its copies were made, on the files' proof
// alone: game.ini sends the saves to the target (`target_used`), and the
// target holds all the source still holds, so removing the rest loses
// nothing. The target reaches the disk before the source goes.
bool finished_on_proof(const SavePaths& source, const SavePaths& target, bool target_used) {
    const auto settings_moved = settings_to_move(source.settings_file);
    if (!target_used || !settings_moved || first_lacking(source, target, *settings_moved)) return false;
    flush_copies(target);
    remove_moved_source(source, *settings_moved);
    return true;
}

// The refusal when the target holds saves the move can't take as its own:
// with saves in both places, which of them the game uses (`target_used`:
// the target or the source; none when game.ini names neither) and what to do.
std::string saves_at_target(const SavePaths& source, const SavePaths& target, std::optional<bool> target_used) {
    const std::string target_place = path_text(target.save_dir.parent_path());
    const std::string source_place = path_text(source.save_dir.parent_path());
    const std::string already = "There are already saves in " + target_place;
    if (!holds_saves(source)) return already + ". Move or delete them first.";
    const std::string both = already + ", and there are saves in " + source_place + " too. ";
    if (!target_used)
        return both +
               "The game's game.ini names neither place: keep the ones you want, and move the others out or "
               "delete them before you try again.";
    const std::string& in_use = *target_used ? target_place : source_place;
    const std::string& other = *target_used ? source_place : target_place;
    return both + "The game uses those in " + in_use + ": keep them, and move the others out of " + other +
           " or delete them before you try again.";
}

// ---- Places inside each other ----

bool same_place(const fs::path& a, const fs::path& b) {
    return platform::path_lies_within(a, b) && platform::path_lies_within(b, a);
}

// "Can't move the saves: <inner> lies inside <outer>." for the first of
// `inners` that lies in the other place's save folder or settings file.
std::optional<std::string> first_inside(std::initializer_list<fs::path> inners, const SavePaths& other) {
    for (const fs::path& inner : inners)
        for (const fs::path& outer : {other.save_dir, other.settings_file}) {
            if (!platform::path_lies_within(inner, outer)) continue;
            const char* relation = same_place(inner, outer) ? " is the same place as " : " lies inside ";
            return "Can't move the saves: " + path_text(inner) + relation + path_text(outer) + ".";
        }
    return std::nullopt;
}

// A place the system can't resolve (a link loop, a path too long to
// resolve whole) may lie anywhere, so no move takes it.
std::optional<std::string> first_unresolved(std::initializer_list<fs::path> places) {
    for (const fs::path& place : places)
        if (!place.empty() && !platform::reached_place(place))
            return "Can't move the saves: the system can't follow " + path_text(place) + " to the place it names.";
    return std::nullopt;
}

// Why the two places can't take a move, read off the paths alone: one
// can't be resolved, one is the other, or a place (its folder, save folder
// or settings file) lies in the other's save folder or settings file,
// where the move's removal would take it.
std::optional<std::string> nesting_refusal(const fs::path& install) {
    const SavePaths in_install = save_paths(install, "install");
    const SavePaths in_data = save_paths(install, "appdata");
    const fs::path data_dir = in_data.save_dir.parent_path();
    if (auto why = first_unresolved({install, in_install.save_dir, in_install.settings_file, data_dir, in_data.save_dir,
                                     in_data.settings_file}))
        return why;
    if (same_place(install, data_dir))
        return "Can't move the saves: " + path_text(install) + " is both the install folder and the per-user folder.";
    if (auto why = first_inside({install, in_install.save_dir, in_install.settings_file}, in_data)) return why;
    return first_inside({data_dir, in_data.save_dir, in_data.settings_file}, in_install);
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
// missing) and its settings file absent before the move began. The copy
// went where a link at the save folder leads; the link stays.
void take_back_copies(const SavePaths& target, bool had_save_dir) {
    std::error_code ec;
    const fs::path place = copy_place(target.save_dir);
    if (!had_save_dir) {
        remove_path(target.save_dir);
    } else if (fs::is_directory(fs::symlink_status(place, ec))) {
        std::vector<fs::path> copied;
        for (fs::directory_iterator it(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            copied.push_back(it->path());
        for (const auto& entry : copied) remove_path(entry);
    }
    if (fs::is_regular_file(fs::symlink_status(target.settings_file, ec))) remove_path(target.settings_file);
}

}  // namespace

Result<void> move_saves(const fs::path& install, std::string_view to) {
    if (to != "install" && to != "appdata") return std::unexpected(std::string("unknown place"));
    if (platform::game_running()) return std::unexpected(std::string("Close the game first."));
    if (auto nested = nesting_refusal(install)) return std::unexpected(*nested);
    const std::string_view from = to == "install" ? "appdata" : "install";
    const SavePaths source = save_paths(install, from);
    const SavePaths target = save_paths(install, to);
    if (holds_saves(target)) {
        const auto used = place_in_use(install);
        if (finished_on_proof(source, target, used == to)) return {};
        return std::unexpected(
            saves_at_target(source, target, used.transform([&](auto place) { return place == to; })));
    }
    auto settings_moved = settings_to_move(source.settings_file);
    if (!settings_moved) return std::unexpected(settings_moved.error());
    const bool had_save_dir = exists_at(target.save_dir);
    if (auto placed = place_save_copy(source, target); !placed) return placed;
    Result<void> moved;
    if (*settings_moved) moved = copy_settings(source, target);
    // The copies reach the disk and are read back whole before game.ini
    // names them; its rewrite is flushed as it is written.
    if (moved) {
        flush_copies(target);
        moved = copies_proved(source, target, *settings_moved);
    }
    if (moved) moved = rewrite_game_ini(install, game_ini_save_values(to));
    if (!moved) {
        // What was copied goes again, so that trying once more is not refused.
        take_back_copies(target, had_save_dir);
        return moved;
    }
    remove_moved_source(source, *settings_moved);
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
