// The player's mods in <install>/mods and the groups of mods that replace
// one same game file: asked of the built game when it is new enough to
// answer, else worked out from the mods' file lists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace qor::state {

namespace fs = std::filesystem;

// A mod: its folder's name (its identity for the page and `disabledMods`)
// and the folder whose tree mirrors the game's files.
struct ModRoot {
    std::string name;
    fs::path root;

    bool operator==(const ModRoot&) const = default;
};

// Mods that replace one same game file, and those of them known to work
// together anyway. Names in byte order.
struct ModOverlap {
    std::vector<std::string> mods;
    std::vector<std::string> ok;

    bool operator==(const ModOverlap&) const = default;
};

Json to_json(const ModOverlap& overlap);

// The install's mods, sorted by name then root, one per name.
std::vector<ModRoot> mod_roots(const fs::path& install);

// Records `folder` as the mod `name` when it holds a romfs folder (the root
// is that) or a data folder (the root is `folder` itself); answers whether
// it did. The two names match in any letter case.
bool add_mod_root(std::vector<ModRoot>& roots, const std::string& name, const fs::path& folder);

// Looks for mods among the visible sub-folders of `folder` (romfs folders
// passed over); with `deeper`, one more level below those that are no mod.
void find_mod_roots(std::vector<ModRoot>& roots, const fs::path& folder, bool deeper);

// The files below a mod's root as relative paths with "/" (names starting
// with "." left out), at most 32 components deep and 100,000 entries listed.
std::vector<std::string> list_mod_files(const fs::path& root);

// The groups in the game's "--mod-clashes" output: lines of four tab-
// separated fields "clash", a game file, two mod names.
std::vector<ModOverlap> parse_mod_clashes(std::string_view output);

// The `ok` list of the group replacing `game_file`: the one "overhaul" mod
// and the one "translation" mod of the item texts, when there is exactly
// one of each.
std::vector<std::string> item_text_overlap(std::string_view game_file, const std::vector<std::string>& names);

// The groups of the install's mods: the game's answer when `ask_game` (the
// game is after Zarore 1.1.0) and it answers within 20 seconds (else it is killed with everything it
// started), otherwise compared from the mods' file lists.
std::vector<ModOverlap> mod_overlaps(const fs::path& install, bool ask_game, const std::vector<ModRoot>& roots);

}  // namespace qor::state
