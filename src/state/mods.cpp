#include "state/mods.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "state/install_folder.h"

namespace qor::state {

using platform::is_dir;
using platform::is_visible_dir;

namespace {

using FileMods = std::map<std::string, std::vector<std::string>>;  // game file -> mod names

constexpr std::string_view kItemTexts = "data/common/text/ja/item_text.cfg.bin";
constexpr std::string_view kPackList = "data/cpk_list.cfg.bin";
constexpr int kMaxModDepth = 31;
constexpr auto kClashLimit = std::chrono::seconds(20);
constexpr std::size_t kMaxClashOutput = 16u << 20;

std::string entry_name(const fs::path& path) { return platform::path_text(path.filename()); }

// The visible sub-folders of a folder, in listing order.
std::vector<fs::path> visible_dirs(const fs::path& folder) {
    std::vector<fs::path> dirs;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_visible_dir(*it)) dirs.push_back(it->path());
    return dirs;
}

// <folder>/<name> when it is a folder, the name matched in any letter case
// (the first match in listing order when the exact spelling is missing).
std::optional<fs::path> child_dir_any_case(const fs::path& folder, std::string_view name) {
    if (is_dir(folder / name)) return folder / name;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (platform::equals_ignoring_ascii_case(it->path().filename().native(), name) && it->is_directory(kind))
            return it->path();
    }
    return std::nullopt;
}

bool is_named(const fs::path& path, std::string_view name) {
    return platform::equals_ignoring_ascii_case(entry_name(path), name);
}

// Every mod found below a top-level folder: the folder itself, then the search below it.
void add_with_search(std::vector<ModRoot>& roots, const fs::path& folder) {
    add_mod_root(roots, entry_name(folder), folder);
    find_mod_roots(roots, folder, true);
}

// Whether to list a folder met in the walk: a plain one always; one a link
// leads to only the first time a link leads there, so links that lead back
// up end after one round and links that fan out list their folders once.
bool first_visit(const fs::directory_entry& entry, std::set<std::pair<dev_t, ino_t>>& linked) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) return true;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0) return false;
    return linked.insert({info.st_dev, info.st_ino}).second;
}

std::vector<std::string> list_breadth_first(const fs::path& root) {
    struct Folder {
        fs::path path;
        std::string prefix;
        int level;
    };
    std::vector<std::string> files;
    std::deque<Folder> folders{{root, "", 0}};
    std::set<std::pair<dev_t, ino_t>> linked;
    while (!folders.empty()) {
        Folder folder = std::move(folders.front());
        folders.pop_front();
        std::error_code ec;
        fs::directory_iterator it(folder.path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = entry_name(it->path());
            if (name.starts_with('.')) continue;
            std::string relative = folder.prefix.empty() ? name : folder.prefix + "/" + name;
            std::error_code kind;
            if (!it->is_directory(kind)) files.push_back(std::move(relative));
            else if (folder.level < kMaxModDepth && first_visit(*it, linked))
                folders.push_back({it->path(), std::move(relative), folder.level + 1});
        }
    }
    return files;
}

std::vector<ModOverlap> groups_of(const FileMods& files) {
    std::vector<ModOverlap> groups;
    for (const auto& [file, names] : files) groups.push_back({names, item_text_overlap(file, names)});
    std::stable_sort(groups.begin(), groups.end(), [](const ModOverlap& a, const ModOverlap& b) {
        return a.mods != b.mods ? a.mods < b.mods : a.ok < b.ok;
    });
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

std::vector<ModOverlap> local_overlaps(const std::vector<ModRoot>& roots) {
    FileMods files;
    for (const auto& mod : roots)
        for (const auto& file : list_mod_files(mod.root))
            if (file != kPackList) files[file].push_back(mod.name);
    std::erase_if(files, [](const auto& entry) { return entry.second.size() < 2; });
    return groups_of(files);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The game's own clash list, when it ends well within the limit (its whole
// process tree is ended when the time is up) and its answer fits.
std::optional<std::vector<ModOverlap>> clashes_from_game(const fs::path& exe) {
    platform::ChildSpec spec;
    spec.program = exe;
    spec.args = {"--mod-clashes"};
    if (exe.has_parent_path()) spec.working_dir = exe.parent_path();
    auto run = platform::run_captured(spec, kClashLimit, kMaxClashOutput);
    if (!run || !run->finished || run->exit_code != 0) return std::nullopt;
    return parse_mod_clashes(run->out);
}

}  // namespace

Json to_json(const ModOverlap& overlap) { return Json{{"mods", overlap.mods}, {"ok", overlap.ok}}; }

bool add_mod_root(std::vector<ModRoot>& roots, const std::string& name, const fs::path& folder) {
    if (auto romfs = child_dir_any_case(folder, "romfs")) {
        roots.push_back({name, *romfs});
        return true;
    }
    if (child_dir_any_case(folder, "data")) {
        roots.push_back({name, folder});
        return true;
    }
    return false;
}

void find_mod_roots(std::vector<ModRoot>& roots, const fs::path& folder, bool deeper) {
    for (const auto& below : visible_dirs(folder)) {
        if (is_named(below, "romfs")) continue;
        if (!add_mod_root(roots, entry_name(below), below) && deeper) find_mod_roots(roots, below, false);
    }
}

std::vector<ModRoot> mod_roots(const fs::path& install) {
    const fs::path mods = install / "mods";
    std::vector<ModRoot> roots;
    // Loose game files straight in mods/romfs (or a mods/data tree).
    add_mod_root(roots, "romfs", mods);
    for (const auto& top : visible_dirs(mods)) {
        if (is_named(top, "romfs")) continue;
        if (!is_named(top, "contents")) {
            add_with_search(roots, top);
            continue;
        }
        for (const auto& inside : visible_dirs(top)) add_with_search(roots, inside);
    }
    std::stable_sort(roots.begin(), roots.end(), [](const ModRoot& a, const ModRoot& b) {
        return a.name != b.name ? a.name < b.name : a.root < b.root;
    });
    // Of several folders with one name, the one whose path sorts first stays.
    roots.erase(
        std::unique(roots.begin(), roots.end(), [](const ModRoot& a, const ModRoot& b) { return a.name == b.name; }),
        roots.end());
    return roots;
}

std::vector<std::string> list_mod_files(const fs::path& root) { return list_breadth_first(root); }

std::vector<ModOverlap> parse_mod_clashes(std::string_view output) {
    FileMods files;
    for (auto line : split(output, '\n')) {
        // Only a line feed ends a line: a carriage return before it goes with it.
        if (line.ends_with('\r') && line.data() + line.size() < output.data() + output.size()) line.remove_suffix(1);
        auto fields = split(line, '\t');
        if (fields.size() != 4 || fields[0] != "clash") continue;
        auto& names = files[std::string(fields[1])];
        for (auto name : {fields[2], fields[3]})
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    }
    for (auto& [file, names] : files) std::sort(names.begin(), names.end());
    return groups_of(files);
}

std::vector<std::string> item_text_overlap(std::string_view game_file, const std::vector<std::string>& names) {
    if (game_file != kItemTexts) return {};
    // No character outside ASCII lower-cases into these words, so ASCII
    // lower case finds what full Unicode lower case would.
    auto holding = [&](std::string_view word) {
        std::vector<std::string> found;
        for (const auto& name : names)
            if (platform::ascii_lower(name).find(word) != std::string::npos) found.push_back(name);
        return found;
    };
    auto overhaul = holding("overhaul");
    auto translation = holding("translation");
    if (overhaul.size() != 1 || translation.size() != 1) return {};
    return {overhaul.front(), translation.front()};
}

std::vector<ModOverlap> mod_overlaps(const fs::path& install, bool ask_game, const std::vector<ModRoot>& roots) {
    if (ask_game)
        if (auto answer = clashes_from_game(game_exe(install))) return *answer;
    return local_overlaps(roots);
}

}  // namespace qor::state
