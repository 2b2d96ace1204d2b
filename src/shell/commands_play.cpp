// Rows of play, cheats, full screen, themes, bug reports and screenshots.
#include "play/issue_form.h"
#include "play/report.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

struct PlayArgs {
    std::string install;
    std::optional<bool> mods;
    std::optional<std::string> onPlay;
    std::optional<std::string> theme;
    std::optional<bool> showLog;
    std::optional<std::vector<std::string>> disabledMods;
    std::optional<bool> controlsHint;
    std::optional<bool> cheats;
    std::optional<std::string> updateNotice;
};

struct SetGameCheatArgs {
    std::string install;
    std::string saves;
    std::string key;
    bool on = false;
};

struct SetGameFullScreenArgs {
    std::string install;
    std::string saves;
    bool full = false;
};

struct ReadThemeArgs {
    std::string id;
};

struct OpenReportGithubArgs {
    std::string install;
    ReportForm form;
};

struct SaveReportArgs {
    std::string install;
    std::string saves;
    ReportForm form;
    bool send = false;
};

struct ShowReportArgs {
    std::string install;
    std::string zip;
};

struct OpenShotArgs {
    std::string install;
    std::string path;
};

}  // namespace

void add_play_commands(CommandRows& rows) {
    rows.add<PlayArgs>({
        .name = "play",
        .route = Route::In,
        .args = {arg("install", &PlayArgs::install), arg("mods", &PlayArgs::mods), arg("onPlay", &PlayArgs::onPlay),
                 arg("theme", &PlayArgs::theme), arg("showLog", &PlayArgs::showLog),
                 arg("disabledMods", &PlayArgs::disabledMods), arg("controlsHint", &PlayArgs::controlsHint),
                 arg("cheats", &PlayArgs::cheats), arg("updateNotice", &PlayArgs::updateNotice)},
    });
    rows.add<InstallSavesArgs>({
        .name = "game_cheats",
        .route = Route::Sync,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
    });
    rows.add<SetGameCheatArgs>({
        .name = "set_game_cheat",
        .route = Route::Sync,
        .args = {arg("install", &SetGameCheatArgs::install), arg("saves", &SetGameCheatArgs::saves),
                 arg("key", &SetGameCheatArgs::key), arg("on", &SetGameCheatArgs::on)},
    });
    rows.add<InstallSavesArgs>({
        .name = "game_full_screen",
        .route = Route::Sync,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
    });
    rows.add<SetGameFullScreenArgs>({
        .name = "set_game_full_screen",
        .route = Route::Sync,
        .args = {arg("install", &SetGameFullScreenArgs::install), arg("saves", &SetGameFullScreenArgs::saves),
                 arg("full", &SetGameFullScreenArgs::full)},
    });
    rows.add<NoArgs>({
        .name = "list_themes",
        .route = Route::In,
    });
    rows.add<ReadThemeArgs>({
        .name = "read_theme",
        .route = Route::Sync,
        .args = {arg("id", &ReadThemeArgs::id)},
    });
    rows.add<SaveReportArgs>({
        .name = "save_report",
        .route = Route::Sync,
        .args = {arg("install", &SaveReportArgs::install), arg("saves", &SaveReportArgs::saves),
                 arg("form", &SaveReportArgs::form), arg("send", &SaveReportArgs::send)},
        .body = [](const SaveReportArgs& args, CommandContext&) {
            return text_or_error(play::save_report(args.install, args.saves, args.form, args.send));
        },
    });
    rows.add<OpenReportGithubArgs>({
        .name = "open_report_github",
        .route = Route::In,
        .args = {arg("install", &OpenReportGithubArgs::install), arg("form", &OpenReportGithubArgs::form)},
        .body = [](const OpenReportGithubArgs& args, CommandContext&) -> Answer {
            play::open_report_github(args.install, args.form);
            return Json(nullptr);
        },
    });
    rows.add<ShowReportArgs>({
        .name = "show_report",
        .route = Route::Sync,
        .args = {arg("install", &ShowReportArgs::install), arg("zip", &ShowReportArgs::zip)},
        .body = [](const ShowReportArgs& args, CommandContext&) {
            return unit_or_error(play::show_report(args.install, args.zip));
        },
    });
    rows.add<OpenShotArgs>({
        .name = "open_shot",
        .route = Route::Sync,
        .args = {arg("install", &OpenShotArgs::install), arg("path", &OpenShotArgs::path)},
        .body = [](const OpenShotArgs& args, CommandContext&) {
            return unit_or_error(play::open_shot(args.install, args.path));
        },
    });
}

}  // namespace qor
