// The update check: newer game code already on disk that waits for a
// build, a newer launcher and a newer game-code release, from the release
// list; the news of the game code in use; and the release pages the page may open.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "buildrun/game_code.h"
#include "platform/result.h"
#include "records/records.h"
#include "update/release_list.h"

namespace qor::update {

namespace fs = std::filesystem;

struct GameUpdate {
    std::string version;  // major.minor.patch
    std::string url;
    std::string sha256;  // as the list gives it, "sha256:" removed
    std::uint64_t size = 0;
    std::string notes;

    bool operator==(const GameUpdate&) const = default;
};

struct LauncherUpdate {
    std::string version;  // major.minor.patch
    std::string page;
    std::string notes;
    std::string url;  // empty when the release has no acceptable installer
    std::string sha256;  // lower case
    std::uint64_t size = 0;
    bool portable = false;  // no uninstaller beside the running launcher

    bool operator==(const LauncherUpdate&) const = default;
};

struct UpdateCheck {
    std::optional<GameUpdate> game;
    std::optional<LauncherUpdate> launcher;
    std::optional<std::string> rebuild;  // game code on disk newer than the built game
    std::string rebuild_notes;
    bool offline = false;  // the release list was not available

    bool operator==(const UpdateCheck&) const = default;
};

Json to_json(const GameUpdate& game);
Json to_json(const LauncherUpdate& launcher);
Json to_json(const UpdateCheck& check);

// The offers for this install. `built` is the built game's version line;
// `own_code` the game code the launcher carries (none without a builder).
// Without own game code and without a test feed the answer is empty at once.
UpdateCheck check_updates(const fs::path& install, std::string_view built, bool fresh,
                          const std::optional<fs::path>& own_code, const ReleaseEndpoint& endpoint = {});

// The first asset of the array whose `name` is exactly `name`.
const ListJson* find_asset(const ListJson& assets, std::string_view name);

struct AssetFile {
    std::string url;
    std::string sha256;  // lower case
    std::uint64_t size = 0;
};
// The installer of that launcher version in the release, when its digest
// is a SHA-256 and it has an address.
std::optional<AssetFile> launcher_asset(const ListJson& release, const buildrun::Version& version);

// The body of the first non-draft release tagged "v<version>", when it is not blank.
std::optional<std::string> release_notes(const ListJson& list, std::string_view version);

// [version, notes] of the game code in use: its notes.md, else the cached
// list's notes for its version. None without own game code or notes.
std::optional<std::pair<std::string, std::string>> game_news(const std::optional<fs::path>& own_code,
                                                             const fs::path& install);

// Whether the address is one of the project's release pages, safe to hand
// to the desktop.
bool is_release_page(std::string_view url);
// Opens a release page in the player's browser; "not a release page" for any other address.
Result<void> open_release_page(std::string_view url);

}  // namespace qor::update
