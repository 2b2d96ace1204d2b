// Versions and the game-code folders: which game code a build uses, whether
// a release may run with this launcher, and the clean-up of the store of
// newer game code inside an install (<install>/builder/game).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace qor::buildrun {

namespace fs = std::filesystem;

// Three numbers compared in order: 1.10.0 is newer than 1.9.9.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "1.2.3": the three numbers in decimal.
std::string version_text(const Version& version);

// This launcher's own version.
Version launcher_version();

// Trimmed, leading "v"s dropped, the first three dot-separated pieces read as
// unsigned 32-bit numbers (one "+" allowed); anything else gives none.
std::optional<Version> parse_version(std::string_view text);

// The version in the built game's version line: the word after the first
// word "Zarore" ("QOR Zarore 1.0.2" gives 1.0.2).
std::optional<Version> version_after_derira(std::string_view text);

// Whether a release.toml that is a link counts: in a folder the player
// chose it may be meant; in what a zip held it could name any file.
using platform::FinalLink;

// The version text of the release in `folder` as its release.toml writes
// it, when this launcher may build it; else "no release.toml",
// "release.toml: <reader's error>", "release.toml: no version" or
// "game update <version> needs launcher <x.y.z> or newer".
Result<std::string> release_toml_version(const fs::path& folder, FinalLink link = FinalLink::Followed);

// The text of <folder>/release.toml (a regular file, valid UTF-8; a link
// followed or refused as `link` says); else "no release.toml".
Result<std::string> release_toml_text(const fs::path& folder, FinalLink link = FinalLink::Followed);

// Whether <folder>/release.toml is there to be read: a file, and for
// `Refused` one that is no link.
bool holds_release_toml(const fs::path& folder, FinalLink link = FinalLink::Followed);

// release_toml_version of a release.toml's text.
Result<std::string> release_text_version(std::string_view text);

// The top-level integer `protocol` of <folder>/release.toml, when the file
// reads as TOML and holds one.
std::optional<std::int64_t> release_toml_protocol(const fs::path& folder);

// <install>/builder/game: game code newer than the launcher's own.
fs::path game_code_store(const fs::path& install);

// The names a download or an install of a version works under in the
// store, beside the version's own folder: the version followed by one of
// these. A zip chosen by the player is unpacked into "file.unpack".
inline constexpr std::array<std::string_view, 3> kWorkSuffixes{".zip.part", ".unpack", ".copy"};

struct GameCode {
    fs::path folder;
    std::string version;  // as its release.toml (or VERSION) writes it; may be empty
};

// The game code to build from: the launcher's own (`src`) unless the store
// holds a release with a strictly greater version that this launcher may
// build. Only a store folder named exactly as the version its release.toml
// writes is game code; others are work of a download or install.
GameCode pick_game_code(const fs::path& src, const fs::path& install);

// An entry of the store by its name and identity (a link as itself).
struct StoreEntry {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const StoreEntry&) const = default;
};
using StoreEntries = std::set<StoreEntry>;

// What the store holds now; nothing when it cannot be listed.
StoreEntries store_entries(const fs::path& install);

// Removes from the store what it held in `before` and still holds as the
// same entry, except `kept` and the work a download or install of this
// launcher runs (its name claimed, platform/work_claims.h): a build passes
// what the store held when it started, so what a download finished while it
// ran stays. Errors are skipped.
void prune_game_code(const fs::path& install, const fs::path& kept, const StoreEntries& before);

// The next entry of the listing that is a folder (links followed); entries
// that cannot be read are skipped. None at the end.
std::optional<fs::directory_entry> child_folders(fs::directory_iterator& listing);

// The next entry of the listing that is a folder holding a file named
// release.toml (holds_release_toml).
std::optional<fs::directory_entry> release_toml_folder(fs::directory_iterator& listing,
                                                       FinalLink link = FinalLink::Followed);

}  // namespace qor::buildrun
