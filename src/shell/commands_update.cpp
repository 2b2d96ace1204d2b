// Rows of the release feed, the game's news and the updates.
#include "shell/dispatcher.h"

namespace qor {

namespace {

struct CheckUpdatesArgs {
    std::string install;
    std::string built;
    std::optional<bool> fresh;
};

struct OpenReleasePageArgs {
    std::string url;
};

struct DownloadGameUpdateArgs {
    std::string install;
    std::string version;
    std::string url;
    std::string sha256;
    std::string notes;
};

struct InstallGameFileArgs {
    std::string install;
    std::string path;
};

struct DownloadLauncherUpdateArgs {
    std::string version;
    std::string url;
    std::string sha256;
};

}  // namespace

void add_update_commands(CommandRows& rows) {
    rows.add<CheckUpdatesArgs>({
        .name = "check_updates",
        .route = Route::Async,
        .args = {arg("install", &CheckUpdatesArgs::install), arg("built", &CheckUpdatesArgs::built),
                 arg("fresh", &CheckUpdatesArgs::fresh)},
        .crash_answer = Json{{"game", nullptr}, {"launcher", nullptr}, {"rebuild", nullptr}, {"rebuild_notes", ""},
                             {"offline", false}},
    });
    rows.add<InstallArgs>({
        .name = "game_news",
        .route = Route::Sync,
        .args = {arg("install", &InstallArgs::install)},
    });
    rows.add<OpenReleasePageArgs>({
        .name = "open_release_page",
        .route = Route::Sync,
        .args = {arg("url", &OpenReleasePageArgs::url)},
    });
    rows.add<DownloadGameUpdateArgs>({
        .name = "download_game_update",
        .route = Route::Async,
        .args = {arg("install", &DownloadGameUpdateArgs::install), arg("version", &DownloadGameUpdateArgs::version),
                 arg("url", &DownloadGameUpdateArgs::url), arg("sha256", &DownloadGameUpdateArgs::sha256),
                 arg("notes", &DownloadGameUpdateArgs::notes)},
    });
    rows.add<InstallGameFileArgs>({
        .name = "install_game_file",
        .route = Route::Async,
        .args = {arg("install", &InstallGameFileArgs::install), arg("path", &InstallGameFileArgs::path)},
    });
    rows.add<DownloadLauncherUpdateArgs>({
        .name = "download_launcher_update",
        .route = Route::Async,
        .args = {arg("version", &DownloadLauncherUpdateArgs::version), arg("url", &DownloadLauncherUpdateArgs::url),
                 arg("sha256", &DownloadLauncherUpdateArgs::sha256)},
    });
    rows.add<NoArgs>({
        .name = "run_launcher_update",
        .route = Route::In,
    });
}

}  // namespace qor
