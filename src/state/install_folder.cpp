#include "state/install_folder.h"

#include <algorithm>

#include "check/folders.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/removal.h"
#include "platform/text.h"

namespace qor::state {

namespace {

// The path without separators at its end (the root keeps its own).
fs::path without_trailing_separators(fs::path path) {
    while (!path.empty() && path.filename().empty() && path != path.root_path()) path = path.parent_path();
    return path;
}

// The folder holding the path; none for an empty path or a root.
std::optional<fs::path> parent_of(const fs::path& path) {
    fs::path p = without_trailing_separators(path);
    if (p.empty() || p == p.root_path()) return std::nullopt;
    return p.parent_path();
}

// The last component of the path compared without regard to ASCII case.
bool named(const fs::path& path, std::string_view name) {
    return platform::equals_ignoring_ascii_case(without_trailing_separators(path).filename().native(), name);
}

bool holds_game_in_build(const fs::path& folder) { return is_file(folder / "work" / "build" / "qor.exe"); }
bool holds_game_in_game(const fs::path& folder) { return is_file(folder / "game" / "qor.exe"); }
bool holds_game_at_root(const fs::path& folder) { return is_file(folder / "qor.exe"); }
bool holds_game(const fs::path& folder) {
    return holds_game_in_build(folder) || holds_game_in_game(folder) || holds_game_at_root(folder);
}

// The install of a chosen qor.exe: work/build/qor.exe and game/qor.exe
// belong to the folder above them.
std::optional<fs::path> install_of_game_file(const fs::path& exe) {
    auto folder = parent_of(exe);
    if (!folder) return std::nullopt;
    if (named(*folder, "build")) {
        auto work = parent_of(*folder);
        if (work && named(*work, "work"))
            if (auto grandparent = parent_of(*work)) return grandparent;
    }
    if (named(*folder, "game"))
        if (auto parent = parent_of(*folder)) return parent;
    return folder;
}

std::optional<fs::path> install_of_folder(const fs::path& path) {
    if (holds_game_in_build(path) || holds_game_in_game(path)) return path;
    if (named(path, "build")) {
        auto work = parent_of(path);
        if (work && named(*work, "work"))
            if (auto grandparent = parent_of(*work); grandparent && holds_game_in_build(*grandparent))
                return grandparent;
    }
    if (named(path, "game"))
        if (auto parent = parent_of(path); parent && (holds_game_in_game(*parent) || holds_game_in_build(*parent)))
            return parent;
    if (holds_game_at_root(path)) return path;
    if (named(path, "data"))
        if (auto parent = parent_of(path); parent && holds_game(*parent)) return parent;
    auto parent = parent_of(path);
    if (parent && holds_game(*parent)) return parent;
    return std::nullopt;
}

// Components of a path for prefix tests: empty and "." components left out.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part.native());
    }
    return parts;
}

bool begins_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

fs::path canonical_or_given(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

}  // namespace

// ---- Small shared tests ----

bool is_file(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    return fs::exists(status) && !fs::is_directory(status);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

bool path_begins_with(const fs::path& path, const fs::path& prefix) {
    return begins_with(components(path), components(prefix));
}

// ---- Layout ----

std::array<fs::path, 3> game_folders(const fs::path& install) {
    return {install / "work" / "build", install / "game", install};
}

fs::path game_exe(const fs::path& install) {
    const auto folders = game_folders(install);
    for (const auto& folder : folders)
        if (is_file(folder / "qor.exe")) return folder / "qor.exe";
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
    return install / "work" / "build" / path;
}

SavePaths save_paths(const fs::path& install, std::string_view saves) {
    const fs::path base = saves == "appdata" ? platform::launcher_data_dir() : install;
    return SavePaths{base / "save", base / "settings.ini"};
}

SaveValues game_ini_save_values(std::string_view saves) {
    if (saves != "appdata") return {"../../save", "../../settings.ini"};
    const SavePaths appdata = save_paths({}, saves);
    return {platform::path_text(appdata.save_dir), platform::path_text(appdata.settings_file)};
}

std::vector<fs::path> reclaimable_dirs(const fs::path& install) {
    return {install / "work" / "derira",        install / "work" / "build" / "obj", install / "work" / "deps",
            install / "work" / "shaders" / "asm", install / "work" / "nca",       install / "builder" / "toolchain"};
}

std::optional<fs::path> launcher_uninstaller() {
    auto exe = launcher_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    fs::path uninstaller = exe->parent_path() / "uninstall.exe";
    if (!is_file(uninstaller)) return std::nullopt;
    return uninstaller;
}

bool made_by_launcher(const fs::path& folder) {
    static constexpr std::string_view kMark = "# Written by the QOR Zarore launcher";
    auto text = platform::read_utf8_file(folder / "config.toml");
    return text && text->starts_with(kMark);
}

std::optional<fs::path> install_root_of(const fs::path& chosen) {
    fs::path path = without_trailing_separators(chosen);
    if (is_file(path)) {
        if (named(path, "qor.exe")) return install_of_game_file(path);
        auto folder = parent_of(path);
        if (!folder) return std::nullopt;
        path = *folder;
    }
    return install_of_folder(path);
}

bool paths_nested(const fs::path& a, const fs::path& b) {
    const fs::path ca = canonical_or_given(a);
    if (!parent_of(ca)) return true;
    if (b.native().empty()) return false;
    const fs::path cb = canonical_or_given(b);
    const auto pa = components(ca), pb = components(cb);
    return begins_with(pa, pb) || begins_with(pb, pa);
}

// ---- Sizes, removal, copy ----

std::uint64_t path_size(const fs::path& path) {
    if (is_file(path)) {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        return ec ? 0 : static_cast<std::uint64_t>(size);
    }
    return check::folder_totals(path).bytes;
}

std::uint64_t sum_path_sizes(const std::vector<fs::path>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) total += path_size(path);
    return total;
}

std::uint64_t sum_entry_sizes(const fs::path& folder, const std::vector<std::string>& names) {
    std::uint64_t total = 0;
    for (const auto& name : names) total += path_size(folder / name);
    return total;
}

void remove_path(const fs::path& path) { (void)platform::remove_tree(path); }

namespace {

std::expected<void, CopyFailure> copy_entries(const fs::path& root, const fs::path& source, const fs::path& target) {
    auto failed = [&](const std::error_code& ec) {
        return std::unexpected(CopyFailure{platform::os_error_text(ec.value()), source.lexically_relative(root)});
    };
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return failed(ec);
    fs::directory_iterator it(source, ec);
    if (ec) return failed(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const fs::path copy = target / entry.path().filename();
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
            if (auto copied = copy_entries(root, entry.path(), copy); !copied) return copied;
        } else if (entry.is_regular_file(kind_ec)) {
            if (auto copied = platform::copy_file_over(entry.path(), copy); !copied)
                return std::unexpected(CopyFailure{copied.error(), entry.path().lexically_relative(root)});
        }
    }
    return {};
}

}  // namespace

std::expected<void, CopyFailure> copy_tree(const fs::path& source, const fs::path& target) {
    auto copied = copy_entries(source, source, target);
    if (!copied && copied.error().entry == ".") copied.error().entry.clear();
    return copied;
}

Result<void> copy_dir(const fs::path& source, const fs::path& target) {
    auto copied = copy_tree(source, target);
    if (!copied) return std::unexpected(copied.error().error);
    return {};
}

bool is_visible_dir(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.path().filename().native().starts_with('.');
}

bool is_user_file(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty()) return false;
    const std::string lower = platform::ascii_lower(name);
    return !lower.starts_with('.') && lower != "thumbs.db" && lower != "desktop.ini";
}

}  // namespace qor::state
