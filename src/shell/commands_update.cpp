// Rows of the release feed, the game's news and the updates.
#include "buildrun/builder_location.h"
#include "platform/result.h"
#include "shell/dispatcher.h"
#include "update/downloads.h"
#include "update/update_check.h"

namespace qor {

namespace {

struct CheckUpdatesArgs {
    std::string install;
    std::string built;
    // Absent or null reads as none, which check_updates turns into false.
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

// Without a build state (a test's context) nothing is building.
const Running& running_of(const CommandContext& context) {
    // A reference is returned, so the idle value is a function-level static that lives for the
    // whole program; every call without a build state shares it.
    static const Running idle;
    return context.running ? *context.running : idle;
}

Result<Json> check_updates(const CheckUpdatesArgs& args, CommandContext& context) {
    // The builder's source folder is derived from the resource folder the Host reports, and a
    // missing fresh flag means false.
    return update::to_json(update::check_updates(args.install, args.built, args.fresh.value_or(false),
                                                 buildrun::builder_src_dir(context.host.resource_dir())));
}

Result<Json> game_news(const InstallArgs& args, CommandContext& context) {
    // No news answers null; otherwise the pair becomes a two-element JSON array, first then
    // second.
    auto news = update::game_news(buildrun::builder_src_dir(context.host.resource_dir()), args.install);
    if (!news) return Json(nullptr);
    return Json::array({news->first, news->second});
}

Result<Json> download_game_update(const DownloadGameUpdateArgs& args, CommandContext&) {
    // The fields go in the order install, version, url, sha256, notes, and the text the download
    // gives back is the answer.
    return text_or_error(update::download_game_update({args.install, args.version, args.url, args.sha256, args.notes}));
}

Result<Json> install_game_file(const InstallGameFileArgs& args, CommandContext& context) {
    // The install is given the current build state, or the idle one when the context has none.
    return text_or_error(update::install_game_file(running_of(context), args.install, args.path));
}

Result<Json> download_launcher_update(const DownloadLauncherUpdateArgs& args, CommandContext& context) {
    // Like the game install, the launcher download is given the build state or the idle one.
    return unit_or_error(update::download_launcher_update(running_of(context), {args.version, args.url, args.sha256}));
}

// The launcher ends through the window's own exit once the installer runs.
Result<Json> run_launcher_update(const NoArgs&, CommandContext& context) {
    // The exit callback holds the host by reference and ends the event loop with code 0 when
    // run_launcher_update calls it.
    return unit_or_error(update::run_launcher_update([&host = context.host] { host.exit_loop(0); }));
}

}  // namespace

void add_update_commands(CommandRows& rows) {
    // The check runs on a worker. If it throws, the page still gets an answer with every key
    // present, nothing found and offline false, instead of a rejection.
    rows.add<CheckUpdatesArgs>({
        .name = "check_updates",
        .route = Route::Async,
        .args = {arg("install", &CheckUpdatesArgs::install), arg("built", &CheckUpdatesArgs::built),
                 arg("fresh", &CheckUpdatesArgs::fresh)},
        .crash_answer = Json{{"game", nullptr},
                             {"launcher", nullptr},
                             {"rebuild", nullptr},
                             {"rebuild_notes", ""},
                             {"offline", false}},
        .body = check_updates,
    });
    // News is read on the calling thread before the call returns.
    rows.add<InstallArgs>({
        .name = "game_news",
        .route = Route::Sync,
        .args = {arg("install", &InstallArgs::install)},
        .body = game_news,
    });
    rows.add<OpenReleasePageArgs>({
        .name = "open_release_page",
        .route = Route::Sync,
        .args = {arg("url", &OpenReleasePageArgs::url)},
        .body = [](const OpenReleasePageArgs& args,
                   CommandContext&) { return unit_or_error(update::open_release_page(args.url)); },
    });
    // Async like the install and the launcher download below, so the transfer runs on a worker and
    // answers later on the event-loop thread.
    rows.add<DownloadGameUpdateArgs>({
        .name = "download_game_update",
        .route = Route::Async,
        .args = {arg("install", &DownloadGameUpdateArgs::install), arg("version", &DownloadGameUpdateArgs::version),
                 arg("url", &DownloadGameUpdateArgs::url), arg("sha256", &DownloadGameUpdateArgs::sha256),
                 arg("notes", &DownloadGameUpdateArgs::notes)},
        .body = download_game_update,
    });
    rows.add<InstallGameFileArgs>({
        .name = "install_game_file",
        .route = Route::Async,
        .args = {arg("install", &InstallGameFileArgs::install), arg("path", &InstallGameFileArgs::path)},
        .body = install_game_file,
    });
    rows.add<DownloadLauncherUpdateArgs>({
        .name = "download_launcher_update",
        .route = Route::Async,
        .args = {arg("version", &DownloadLauncherUpdateArgs::version), arg("url", &DownloadLauncherUpdateArgs::url),
                 arg("sha256", &DownloadLauncherUpdateArgs::sha256)},
        .body = download_launcher_update,
    });
    // An In row: it runs on the calling thread and answers before the call returns.
    rows.add<NoArgs>({
        .name = "run_launcher_update",
        .route = Route::In,
        .body = run_launcher_update,
    });
}

}  // namespace qor
