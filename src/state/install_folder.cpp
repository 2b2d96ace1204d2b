/*
 * Works out where an install's built game, game.ini, saves and removable build folders lie, and
 * which install a chosen file or folder belongs to. The game may sit in work/build, in game, or in
 * the install folder itself, and game_folders gives that order, which game_exe and game_ini_path
 * follow with the first match winning. install_root_of sends a chosen qor.exe up through
 * install_of_game_file and anything else through install_of_folder, which tests the folder, its
 * name and its parent against the three layouts.
 */
#include "state/install_folder.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace qor::state {

using platform::is_file;
using platform::parent_of;
using platform::without_trailing_separators;

namespace {

// The last component of the path compared without regard to ASCII case.
bool named(const fs::path& path, std::string_view name) {
    // Trailing separators are stripped first because filename() of a path ending in a separator is
    // empty, so "…/build/" would never match "build".
    return platform::equals_ignoring_ascii_case(without_trailing_separators(path).filename().native(), name);
}

bool holds_game_in_build(const fs::path& folder) { return is_file(folder / "work" / "build" / "qor.exe"); }
bool holds_game_in_game(const fs::path& folder) { return is_file(folder / "game" / "qor.exe"); }
bool holds_game_at_root(const fs::path& folder) { return is_file(folder / "qor.exe"); }
// True when any one of the three layouts has qor.exe as a file.
bool holds_game(const fs::path& folder) {
    return holds_game_in_build(folder) || holds_game_in_game(folder) || holds_game_at_root(folder);
}

// The install of a chosen qor.exe: work/build/qor.exe and game/qor.exe
// belong to the folder above them.
std::optional<fs::path> install_of_game_file(const fs::path& exe) {
    // With no parent folder there is nothing to call the install.
    auto folder = parent_of(exe);
    if (!folder) return std::nullopt;
    // Example: /i/work/build/qor.exe has folder build, then work, so the install is /i. A build
    // folder not inside work falls through to the game test and then to its own folder.
    if (named(*folder, "build")) {
        auto work = parent_of(*folder);
        if (work && named(*work, "work"))
            if (auto grandparent = parent_of(*work)) return grandparent;
    }
    if (named(*folder, "game"))
        if (auto parent = parent_of(*folder)) return parent;
    // A qor.exe anywhere else makes its own folder the install, which is the root layout.
    return folder;
}

std::optional<fs::path> install_of_folder(const fs::path& path) {
    // Checked before any name test, so an install folder that happens to be named "build" or
    // "game" is still taken as itself.
    if (holds_game_in_build(path) || holds_game_in_game(path)) return path;
    if (named(path, "build")) {
        auto work = parent_of(path);
        if (work && named(*work, "work"))
            if (auto grandparent = parent_of(*work); grandparent && holds_game_in_build(*grandparent))
                return grandparent;
    }
    // Example: choosing /i/game when /i/game/qor.exe exists yields /i here, before the root-layout
    // test below could take /i/game itself.
    if (named(path, "game"))
        if (auto parent = parent_of(path); parent && (holds_game_in_game(*parent) || holds_game_in_build(*parent)))
            return parent;
    if (holds_game_at_root(path)) return path;
    if (named(path, "data"))
        if (auto parent = parent_of(path); parent && holds_game(*parent)) return parent;
    // A last resort for any folder directly inside an install, such as /i/mods when /i holds the
    // game in any layout.
    auto parent = parent_of(path);
    if (parent && holds_game(*parent)) return parent;
    return std::nullopt;
}

}  // namespace

// ---- Layout ----

std::array<fs::path, 3> game_folders(const fs::path& install) {
    // The order matters: callers take the first folder that matches.
    return {install / "work" / "build", install / "game", install};
}

fs::path game_exe(const fs::path& install) {
    const auto folders = game_folders(install);
    for (const auto& folder : folders)
        if (is_file(folder / "qor.exe")) return folder / "qor.exe";
    // The path is answered even when no file exists, so callers always get a location they can
    // test.
    return folders[0] / "qor.exe";
}

std::optional<fs::path> game_ini_path(const fs::path& install, std::string_view key) {
    std::optional<std::string> text;
    for (const auto& folder : game_folders(install))
        if ((text = platform::read_utf8_file(folder / "game.ini"))) break;
    if (!text) return std::nullopt;
    auto value = ini_value(*text, key);
    if (!value) return std::nullopt;
    fs::path path(*value);
    if (path.is_absolute()) return path;
    // Example: "../../save" becomes <install>/work/build/../../save, which is the install's own
    // save folder.
    return install / "work" / "build" / path;
}

SavePaths save_paths(const fs::path& install, std::string_view saves) {
    const fs::path base = saves == "appdata" ? platform::launcher_data_dir() : install;
    return SavePaths{base / "save", base / "settings.ini"};
}

SaveValues game_ini_save_values(std::string_view saves) {
    // From work/build, two levels up is the install, so these relative values name the same files
    // that save_paths gives for the install.
    if (saves != "appdata") return {"../../save", "../../settings.ini"};
    // The empty install is not used here, because with "appdata" the base comes from
    // launcher_data_dir.
    const SavePaths appdata = save_paths({}, saves);
    return {platform::path_text(appdata.save_dir), platform::path_text(appdata.settings_file)};
}

std::vector<fs::path> reclaimable_dirs(const fs::path& install) {
    return {install / "work" / "derira", install / "work" / "build" / "obj",
            install / "work" / "deps",   install / "work" / "shaders" / "asm",
            install / "work" / "nca",    install / "builder" / "toolchain"};
}

std::optional<fs::path> launcher_uninstaller() {
    auto exe = platform::own_program_file();
    // Without a known program file or its folder there is nowhere to look.
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    fs::path uninstaller = exe->parent_path() / "uninstall.exe";
    if (!is_file(uninstaller)) return std::nullopt;
    return uninstaller;
}

bool made_by_launcher(const fs::path& folder) {
    // A prefix test, so longer headers that begin with this mark also count, such as the one
    // install_move writes into config.toml.
    static constexpr std::string_view kMark = "# Written by the QOR Zarore launcher";
    auto text = platform::read_utf8_file(folder / "config.toml");
    return text && text->starts_with(kMark);
}

std::optional<fs::path> install_root_of(const fs::path& chosen) {
    fs::path path = without_trailing_separators(chosen);
    if (is_file(path)) {
        // Any other file stands for its folder. For example, /i/game/game.ini becomes /i/game,
        // which install_of_folder maps to /i.
        if (named(path, "qor.exe")) return install_of_game_file(path);
        auto folder = parent_of(path);
        if (!folder) return std::nullopt;
        path = *folder;
    }
    return install_of_folder(path);
}

fs::path reports_folder(const fs::path& install) { return install / "reports"; }

void remove_stale_report_temporaries(const fs::path& install) {
    // Only names with the report prefix and a .zip ending are passed on; remove_stale_temporaries
    // decides which of them are stale.
    platform::remove_stale_temporaries(reports_folder(install), [](std::string_view name) {
        return name.starts_with(kReportNamePrefix) && name.ends_with(".zip");
    });
}

}  // namespace qor::state
