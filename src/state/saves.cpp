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

using platform::absolute_normal;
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

// Whether work/build/game.ini, as read now, sends the game's saves to the
// place of `values`: its QOR_SAVE line, and its QOR_SETTINGS_FILE line when
// there is one. A game.ini that can't be read names no place.
bool game_ini_names(const fs::path& install, const SaveValues& values) {
    auto text = platform::read_utf8_file(install / "work" / "build" / "game.ini");
    if (!text) return false;
    if (ini_value(*text, "QOR_SAVE") != values.save) return false;
    const auto settings = ini_value(*text, "QOR_SETTINGS_FILE");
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

// ---- The mark of a source being removed ----

// What a move killed while it removed its source left beside the target's
// save folder, so that the same move asked again finishes the removal. The
// mark names the install, the source's and the target's places, and the
// target's save folder by device and inode as the copy left it; it is
// written once the copies are on the disk and game.ini names the target,
// so the game can't have saved in the source since.
struct RemovalMark {
    fs::path install;
    fs::path from;  // the source's place (the folder of its save folder and settings file)
    fs::path to;  // the target's place
};

fs::path removal_mark_path(const fs::path& place) { return place / ".save.removing-source"; }
fs::path removal_mark_path(const SavePaths& target) { return removal_mark_path(target.save_dir.parent_path()); }

RemovalMark removal_mark_of(const fs::path& install, const SavePaths& source, const SavePaths& target) {
    return {absolute_normal(install), absolute_normal(source.save_dir.parent_path()),
            absolute_normal(target.save_dir.parent_path())};
}

// A mark's bytes begin with the install it names; paths hold no NUL, so
// each field ends with one.
std::string install_field(const fs::path& install) {
    return "qor-save-move\n" + absolute_normal(install).native() + '\0';
}

std::string naming_text(const RemovalMark& mark) {
    return install_field(mark.install) + mark.from.native() + '\0' + mark.to.native() + '\0';
}

// The save folder's identity (links followed, as the copy went), if it is there.
std::optional<std::string> folder_identity(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "\n";
}

// The longest mark read: four paths' worth.
constexpr std::uint64_t kMarkLimit = 64 * 1024;

// The bytes at the mark's name: a regular file only, a link never
// followed, nothing that blocks, at most kMarkLimit bytes.
std::optional<std::string> read_mark(const fs::path& mark) {
    auto bytes = platform::read_file_bytes(mark, kMarkLimit, platform::FinalLink::Refused);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Removes a file or a link at the mark's name; a folder there stays.
void remove_mark_file(const fs::path& mark) {
    std::error_code ec;
    const auto status = fs::symlink_status(mark, ec);
    if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(mark, ec);
}

// Removes the mark beside the target when it was written for this move,
// whatever folder it was written for.
void drop_removal_mark(const RemovalMark& mark) {
    const fs::path path = removal_mark_path(mark.to);
    if (auto text = read_mark(path); text && text->starts_with(naming_text(mark))) remove_mark_file(path);
}

// Written only with game.ini naming the target and the copies on the disk;
// without it (it could not be written) the move goes on as it would, only
// a kill during the removal can't be finished then.
void mark_removal(const RemovalMark& mark, const SavePaths& target) {
    const auto identity = folder_identity(target.save_dir);
    if (!identity) return;
    const fs::path path = removal_mark_path(target);
    remove_mark_file(path);  // never written through a link
    (void)platform::write_file_atomically(path, naming_text(mark) + *identity);
}

// Whether the removal the mark beside the target asks for is still the one
// it was written for: the mark names this install and these places, the
// target's save folder is the very folder the copy made, and game.ini
// still sends the saves there.
bool removal_still_marked(const RemovalMark& mark, const SavePaths& target, const SaveValues& target_values) {
    const auto text = read_mark(removal_mark_path(target));
    const auto identity = folder_identity(target.save_dir);
    return text && identity && *text == naming_text(mark) + *identity && game_ini_names(mark.install, target_values);
}

// Only what was moved goes: a file named save or a folder named
// settings.ini stays.
void remove_moved_source(const SavePaths& source, bool settings_moved) {
    if (is_dir(source.save_dir)) remove_path(source.save_dir);
    if (settings_moved) remove_path(source.settings_file);
}

// Ends a move that was stopped while its source was removed: the target
// has been whole and named by game.ini since the mark was written.
void finish_removal(const RemovalMark& mark, const SavePaths& source, const SavePaths& target) {
    const bool settings_moved = is_file(target.settings_file) && settings_to_move(source.settings_file).value_or(false);
    remove_moved_source(source, settings_moved);
    drop_removal_mark(mark);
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

// Why the two places can't take a move, read off the paths alone: one is
// the other, or a place (its folder, save folder or settings file) lies in
// the other's save folder or settings file, where the move's removal would
// take it.
std::optional<std::string> nesting_refusal(const fs::path& install) {
    const SavePaths in_install = save_paths(install, "install");
    const SavePaths in_data = save_paths(install, "appdata");
    const fs::path data_dir = in_data.save_dir.parent_path();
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
    if (auto nested = nesting_refusal(install)) return std::unexpected(*nested);
    const std::string_view from = to == "install" ? "appdata" : "install";
    const SavePaths source = save_paths(install, from);
    const SavePaths target = save_paths(install, to);
    const SaveValues target_values = game_ini_save_values(to);
    const RemovalMark mark = removal_mark_of(install, source, target);
    if (folder_has_entries(target.save_dir) || is_file(target.settings_file)) {
        if (removal_still_marked(mark, target, target_values)) {
            finish_removal(mark, source, target);
            return {};
        }
        drop_removal_mark(mark);  // a mark of this move that no longer holds
        return std::unexpected("There are already saves in " + path_text(target.save_dir.parent_path()) +
                               ". Move or delete them first.");
    }
    auto settings_moved = settings_to_move(source.settings_file);
    if (!settings_moved) return std::unexpected(settings_moved.error());
    // Marks beside either place are stale: the target holds nothing, so no
    // copy there is complete, and what the source holds is about to go.
    remove_mark_file(removal_mark_path(target));
    remove_mark_file(removal_mark_path(source));
    const bool had_save_dir = exists_at(target.save_dir);
    if (auto placed = place_save_copy(source, target); !placed) return placed;
    Result<void> moved;
    if (*settings_moved) moved = copy_settings(source, target);
    if (moved) moved = rewrite_game_ini(install, target_values);
    if (!moved) {
        // What was copied goes again, so that trying once more is not refused.
        take_back_copies(target, had_save_dir);
        return moved;
    }
    // The copies reach the disk before the mark, the mark (flushed as it is
    // written) before the saves it names go. game.ini's rewrite was flushed
    // as it was written.
    flush_copies(target);
    if (game_ini_names(install, target_values)) mark_removal(mark, target);
    remove_moved_source(source, *settings_moved);
    drop_removal_mark(mark);
    return {};
}

void drop_removal_marks_of(const fs::path& install) {
    const fs::path data_mark = removal_mark_path(save_paths(install, "appdata").save_dir.parent_path());
    if (auto text = read_mark(data_mark); text && text->starts_with(install_field(install)))
        remove_mark_file(data_mark);
    remove_mark_file(removal_mark_path(install));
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
