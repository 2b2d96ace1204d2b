// Downloads and installs: a game-code release fetched with curl, checked
// against its published SHA-256 and unpacked into the game-code store; game
// code installed from a zip or folder the player has; the launcher's
// installer fetched, checked and started.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "buildrun/running.h"
#include "platform/result.h"

namespace qor::update {

namespace fs = std::filesystem;

struct GameDownload {
    std::string install;
    std::string version;  // exactly x.y.z
    std::string url;
    std::string sha256;
    std::string notes;  // written as notes.md beside the game code
};

// Downloads, checks and installs <store>/<version>; answers the version.
// curl's output is written by the launcher into a part file it makes fresh,
// so a write that fails answers the system's text. Refused while a download
// or an install of that version into that store runs. Work left over from
// an earlier try at the version is removed first.
Result<std::string> download_game_update(const GameDownload& request);

// Installs game code from a zip or a folder into the install's store;
// refused while a build runs. Answers the installed version.
Result<std::string> install_game_file(const Running& running, std::string_view install, const fs::path& path);

// Installs the game code in `path` (a zip, or a folder holding release.toml
// in it or one folder down) into `store`; answers its version. A path that
// lies in the store or holds it (links resolved) is refused before anything
// is touched; so is a second install from a file into the same store, and
// an install of a version that downloads or installs there.
Result<std::string> install_game_code(const fs::path& path, const fs::path& store);

struct LauncherDownload {
    std::string version;
    std::string url;
    std::string sha256;
};

// Downloads and checks the launcher's installer and keeps its path as the
// one installer that may be started; refused while a build runs or while
// the same installer downloads.
Result<void> download_launcher_update(const Running& running, const LauncherDownload& request);

// Starts the checked installer with "/P" "/UPDATE" "/R" and, once it runs,
// calls `end_launcher` 300 ms later from a thread of its own. The checked
// path is used up either way.
Result<void> run_launcher_update(std::function<void()> end_launcher);

}  // namespace qor::update
