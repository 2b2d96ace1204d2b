// Rows of the install's facts, its DLC keys, the originals and uninstalling.
#include "buildrun/dlc_refresh.h"
#include "buildrun/game_code.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "play/played.h"
#include "shell/dispatcher.h"
#include "state/clean_up.h"
#include "state/install_facts.h"
#include "state/state_file.h"
#include "update/release_list.h"

namespace qor {

namespace {

namespace fs = std::filesystem;

// The install folder and the keys path, read from "install" and "path".
struct SetDlcKeysArgs {
    std::string install;
    std::string path;
};

// Games after Zarore 1.1.0 answer "--mod-clashes" themselves.
bool answers_mod_clashes(std::string_view version_text) {
    // A text that yields no version answers false. The test is strict, so a game at exactly 1.1.0
    // answers false.
    auto version = buildrun::version_after_derira(version_text);
    return version && *version > buildrun::Version{1, 1, 0};
}

// What the install facts need of the build and play subsystems.
state::FactsHelpers facts_helpers(Host& host) {
    // Three callbacks, in this order: refresh the install's DLC, the mod-clash test above, and
    // load the install's play record. The first captures host by reference, so the helpers must
    // not outlive the command's context.
    return {
        [&host](const fs::path& install) { buildrun::refresh_dlc(host.resource_dir(), install); },
        answers_mod_clashes,
        [](const fs::path& install) { return play::load_played(install.native()); },
    };
}

template <class T>
Result<Json> json_or_error(Result<T> value) {
    // Passes the error text on unchanged; a value goes through the to_json overload for T.
    if (!value) return std::unexpected(value.error());
    return to_json(*value);
}

template <class T>
Json json_list(const std::vector<T>& items) {
    // An empty item list still answers an empty array, not null.
    Json list = Json::array();
    for (const auto& item : items) list.push_back(to_json(item));
    return list;
}

Result<Json> set_dlc_keys(const SetDlcKeysArgs& args, CommandContext& context) {
    // The keys folder is recorded as the text from platform::path_text, not as a path object.
    auto record_keys = [](const fs::path& install, const fs::path& keys) {
        return buildrun::set_keys_dir(install, platform::path_text(keys));
    };
    return json_or_error(state::set_dlc_keys(args.install, args.path, facts_helpers(context.host), record_keys));
}

Result<Json> delete_originals(const StateArgs& args, CommandContext&) {
    // A failure forwards its message; the freed amount is answered as a plain JSON value.
    auto freed = state::delete_originals(args.state);
    if (!freed) return std::unexpected(freed.error());
    return Json(*freed);
}

// The launcher's own files: its state, the play record beside it and the
// cached release list.
std::vector<fs::path> launcher_files() {
    // These are removed on every uninstall that gets past the install step, whether or not the
    // launcher itself is removed.
    return {state::state_file_path(), play::play_json_path(), update::releases_json_path()};
}

Result<Json> uninstall(const state::UninstallRequest& request, CommandContext& context) {
    // The order matters. The refusal check runs first, the install is removed only when nothing
    // refused it, and the launcher files go only after that. Any error returns before the later
    // steps run.
    if (auto refused = state::uninstall_refusal(request); !refused) return std::unexpected(refused.error());
    if (auto done = state::uninstall_install(request); !done) return std::unexpected(done.error());
    state::remove_launcher_files(launcher_files());
    if (!request.launcher) return Json(nullptr);
    // A started result of false leaves the loop running, and the command still answers null.
    auto started = state::start_launcher_uninstaller();
    if (!started) return std::unexpected(started.error());
    // The uninstaller removes the running launcher: it ends now.
    if (*started) context.host.exit_loop(0);
    return Json(nullptr);
}

}  // namespace

void add_install_commands(CommandRows& rows) {
    rows.add<InstallArgs>({
        .name = "install_info",
        .route = Route::Async,
        .args = {arg("install", &InstallArgs::install)},
        .body = [](const InstallArgs& args, CommandContext& context) -> Result<Json> {
            // The facts are read through the three helpers, so this call may refresh DLC and load
            // the play record.
            return to_json(state::install_info(args.install, facts_helpers(context.host)));
        },
    });
    rows.add<SetDlcKeysArgs>({
        .name = "set_dlc_keys",
        .route = Route::Async,
        .args = {arg("install", &SetDlcKeysArgs::install), arg("path", &SetDlcKeysArgs::path)},
        .body = set_dlc_keys,
    });
    rows.add<InstallArgs>({
        .name = "free_space",
        .route = Route::Async,
        .args = {arg("install", &InstallArgs::install)},
        .crash_answer = Json(0),
        .body = [](const InstallArgs& args, CommandContext&) -> Result<Json> {
            return Json(state::free_space(args.install));
        },
    });
    rows.add<StateArgs>({
        .name = "originals",
        .route = Route::Async,
        .args = {arg("state", &StateArgs::state)},
        .crash_answer = Json::array(),
        .body = [](const StateArgs& args, CommandContext&) -> Result<Json> {
            return json_list(state::originals(args.state));
        },
    });
    rows.add<StateArgs>({
        .name = "delete_originals",
        .route = Route::Async,
        .args = {arg("state", &StateArgs::state)},
        .body = delete_originals,
    });
    // Its crash_answer keeps all five keys (game, saves, shots, mods and launcher), with zero
    // counts and launcher false.
    rows.add<InstallSavesArgs>({
        .name = "uninstall_info",
        .route = Route::Async,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
        .crash_answer = Json{{"game", 0}, {"saves", 0}, {"shots", 0}, {"mods", 0}, {"launcher", false}},
        .body = [](const InstallSavesArgs& args, CommandContext&) -> Result<Json> {
            return to_json(state::uninstall_info(args.install, args.saves));
        },
    });
    using state::UninstallRequest;
    // Reads all six keys straight into state::UninstallRequest, which is the same request the
    // uninstall body checks and carries out.
    rows.add<UninstallRequest>({
        .name = "uninstall",
        .route = Route::Async,
        .args = {arg("install", &UninstallRequest::install), arg("saves", &UninstallRequest::saves),
                 arg("keepSaves", &UninstallRequest::keepSaves), arg("keepShots", &UninstallRequest::keepShots),
                 arg("keepMods", &UninstallRequest::keepMods), arg("launcher", &UninstallRequest::launcher)},
        .body = uninstall,
    });
}

}  // namespace qor
