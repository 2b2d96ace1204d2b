// Rows of play, cheats, full screen, themes, bug reports and screenshots.
#include "platform/result.h"
#include "play/game_settings.h"
#include "play/issue_form.h"
#include "play/play.h"
#include "play/themes.h"
#include "play/report.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

using play::PlayOptions;

// Which install and save folder, the cheat's key, and whether to turn the cheat on; on defaults to
// false.
struct SetGameCheatArgs {
    std::string install;
    std::string saves;
    std::string key;
    bool on = false;
};

// Read from "install", "saves" and "full"; full defaults to false.
struct SetGameFullScreenArgs {
    std::string install;
    std::string saves;
    bool full = false;
};

// The theme id that read_theme looks up.
struct ReadThemeArgs {
    std::string id;
};

// The themes folder under the host's resource folder, or none; both theme commands pass it on as
// it is.
std::optional<std::filesystem::path> themes_folder(CommandContext& context) {
    return play::themes_dir(context.host.resource_dir());
}

// Starts from an empty array, so when there are no themes the answer is [] rather than null. Each
// entry goes through play::to_json in the order list_themes gives.
Result<Json> theme_list(const NoArgs&, CommandContext& context) {
    Json list = Json::array();
    for (const auto& entry : play::list_themes(themes_folder(context))) list.push_back(play::to_json(entry));
    return list;
}

Result<Json> theme_text(const ReadThemeArgs& args, CommandContext& context) {
    // A theme that cannot be read answers its error text; otherwise the answer is the theme's text
    // as a JSON string.
    auto text = play::read_theme(themes_folder(context), args.id);
    if (!text) return std::unexpected(text.error());
    return Json(*text);
}

// The install and the filled report form that open_report_github is given.
struct OpenReportGithubArgs {
    std::string install;
    ReportForm form;
};

// The form comes with its install, its save folder and a send flag that defaults to false.
struct SaveReportArgs {
    std::string install;
    std::string saves;
    ReportForm form;
    bool send = false;
};

// The install and the report zip that show_report is given.
struct ShowReportArgs {
    std::string install;
    std::string zip;
};

// The install and the screenshot path that open_shot is given.
struct OpenShotArgs {
    std::string install;
    std::string path;
};

}  // namespace

void add_play_commands(CommandRows& rows) {
    // Nine keys are read into PlayOptions, on the In route. The body answers only success or the
    // play error, through unit_or_error.
    rows.add<PlayOptions>({
        .name = "play",
        .route = Route::In,
        .args = {arg("install", &PlayOptions::install), arg("mods", &PlayOptions::mods),
                 arg("onPlay", &PlayOptions::onPlay), arg("theme", &PlayOptions::theme),
                 arg("showLog", &PlayOptions::showLog), arg("disabledMods", &PlayOptions::disabledMods),
                 arg("controlsHint", &PlayOptions::controlsHint), arg("cheats", &PlayOptions::cheats),
                 arg("updateNotice", &PlayOptions::updateNotice)},
        .body =
            [](const PlayOptions& options, CommandContext& context) {
                return unit_or_error(play::play(context.host, context.host.resource_dir(), options));
            },
    });
    // Cheats and full screen are each read and set per install and save folder, all on the Sync
    // route.
    rows.add<InstallSavesArgs>({
        .name = "game_cheats",
        .route = Route::Sync,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
        .body = [](const InstallSavesArgs& args, CommandContext&) -> Result<Json> {
            // Converted by play's own to_json overload, not the records' one.
            return play::to_json(play::game_cheats(args.install, args.saves));
        },
    });
    rows.add<SetGameCheatArgs>({
        .name = "set_game_cheat",
        .route = Route::Sync,
        .args = {arg("install", &SetGameCheatArgs::install), arg("saves", &SetGameCheatArgs::saves),
                 arg("key", &SetGameCheatArgs::key), arg("on", &SetGameCheatArgs::on)},
        .body =
            [](const SetGameCheatArgs& args, CommandContext&) {
                return unit_or_error(play::set_game_cheat(args.install, args.saves, args.key, args.on));
            },
    });
    rows.add<InstallSavesArgs>({
        .name = "game_full_screen",
        .route = Route::Sync,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
        .body = [](const InstallSavesArgs& args, CommandContext&) -> Result<Json> {
            return Json(play::game_full_screen(args.install, args.saves));
        },
    });
    rows.add<SetGameFullScreenArgs>({
        .name = "set_game_full_screen",
        .route = Route::Sync,
        .args = {arg("install", &SetGameFullScreenArgs::install), arg("saves", &SetGameFullScreenArgs::saves),
                 arg("full", &SetGameFullScreenArgs::full)},
        .body =
            [](const SetGameFullScreenArgs& args, CommandContext&) {
                return unit_or_error(play::set_game_full_screen(args.install, args.saves, args.full));
            },
    });
    // Takes no arguments and runs on the In route, unlike read_theme, which runs on Sync.
    rows.add<NoArgs>({
        .name = "list_themes",
        .route = Route::In,
        .body = theme_list,
    });
    rows.add<ReadThemeArgs>({
        .name = "read_theme",
        .route = Route::Sync,
        .args = {arg("id", &ReadThemeArgs::id)},
        .body = theme_text,
    });
    rows.add<SaveReportArgs>({
        .name = "save_report",
        .route = Route::Sync,
        .args = {arg("install", &SaveReportArgs::install), arg("saves", &SaveReportArgs::saves),
                 arg("form", &SaveReportArgs::form), arg("send", &SaveReportArgs::send)},
        .body =
            [](const SaveReportArgs& args, CommandContext&) {
                // Answers through text_or_error, so a success carries text rather than null.
                return text_or_error(play::save_report(args.install, args.saves, args.form, args.send));
            },
    });
    rows.add<OpenReportGithubArgs>({
        .name = "open_report_github",
        .route = Route::In,
        .args = {arg("install", &OpenReportGithubArgs::install), arg("form", &OpenReportGithubArgs::form)},
        .body = [](const OpenReportGithubArgs& args, CommandContext&) -> Result<Json> {
            // open_report_github's result is not looked at, and the row always answers null.
            play::open_report_github(args.install, args.form);
            return Json(nullptr);
        },
    });
    rows.add<ShowReportArgs>({
        .name = "show_report",
        .route = Route::Sync,
        .args = {arg("install", &ShowReportArgs::install), arg("zip", &ShowReportArgs::zip)},
        .body = [](const ShowReportArgs& args,
                   CommandContext&) { return unit_or_error(play::show_report(args.install, args.zip)); },
    });
    // Like show_report, this row answers success or open_shot's error through unit_or_error.
    rows.add<OpenShotArgs>({
        .name = "open_shot",
        .route = Route::Sync,
        .args = {arg("install", &OpenShotArgs::install), arg("path", &OpenShotArgs::path)},
        .body = [](const OpenShotArgs& args,
                   CommandContext&) { return unit_or_error(play::open_shot(args.install, args.path)); },
    });
}

}  // namespace qor
