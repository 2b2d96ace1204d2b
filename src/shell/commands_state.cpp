// Rows of the launcher's state, the install folder and its saves.
#include "platform/result.h"
#include "shell/dispatcher.h"
#include "state/install_move.h"
#include "state/locate.h"
#include "state/saves.h"
#include "state/state_file.h"

namespace qor {

namespace {

// A failed lookup's error is passed on unchanged; a found State is answered as its JSON record.
Result<Json> state_or_error(Result<State> state) {
    if (!state) return std::unexpected(state.error());
    return to_json(*state);
}

// The window's folder picker, asked from the worker that locates an install.
state::FolderPicker folder_picker(Host& host) {
    // The lambda keeps a reference to the host, so the picker is only usable while that Host
    // lives. It asks for one folder and takes the first path; a cancelled picker and an empty list
    // both count as no choice.
    return [&host](const std::string& title) -> std::optional<std::string> {
        PickerRequest request;
        request.title = title;
        request.directory = true;
        auto picked = host.pick(request);
        if (!picked || picked->empty()) return std::nullopt;
        return picked->front();
    };
}

struct MoveSavesArgs {
    std::string install;
    std::string to;
};

struct OpenFolderArgs {
    std::string install;
    std::string which;
    std::string saves;
};

struct SetModEnabledArgs {
    std::string modName;
    bool enabled = false;
};

struct LocateArgs {
    // Both keys may be left out or sent as null, since each member is optional.
    std::optional<std::string> path;
    std::optional<std::string> install;
};

Result<Json> locate(const LocateArgs& args, CommandContext& context) {
    // "path" wins when both keys are given: {"path":"/a","install":"/b"} passes /a,
    // {"install":"/b"} alone passes /b, and with neither, none is passed on.
    auto given = args.path ? args.path : args.install;
    return state_or_error(state::locate_install(given, folder_picker(context.host)));
}

// Registers one row under the given name, so several command names share the same keys and body.
// The row is async, so the blocking folder picker runs on a worker rather than on the event-loop
// thread.
void add_locate(CommandRows& rows, std::string_view name) {
    rows.add<LocateArgs>({
        .name = name,
        .route = Route::Async,
        .args = {arg("path", &LocateArgs::path), arg("install", &LocateArgs::install)},
        .body = locate,
    });
}

}  // namespace

void add_state_commands(CommandRows& rows) {
    rows.add<NoArgs>({
        .name = "load_state",
        .route = Route::Sync,
        .body = [](const NoArgs&, CommandContext& context) -> Result<Json> {
            // The load is told whether a build is running; a context without a build state counts
            // as idle. A missing state answers null rather than an error.
            auto state = state::load_state(context.running && context.running->busy.load());
            return state ? to_json(*state) : Json(nullptr);
        },
    });
    rows.add<StateArgs>({
        .name = "save_state",
        .route = Route::Sync,
        .args = {arg("state", &StateArgs::state)},
        .body = [](const StateArgs& args, CommandContext&) { return unit_or_error(state::save_state(args.state)); },
    });
    rows.add<MoveSavesArgs>({
        .name = "move_saves",
        .route = Route::Sync,
        .args = {arg("install", &MoveSavesArgs::install), arg("to", &MoveSavesArgs::to)},
        .body = [](const MoveSavesArgs& args,
                   CommandContext&) { return unit_or_error(state::move_saves(args.install, args.to)); },
    });
    rows.add<OpenFolderArgs>({
        .name = "open_folder",
        .route = Route::Sync,
        .args = {arg("install", &OpenFolderArgs::install), arg("which", &OpenFolderArgs::which),
                 arg("saves", &OpenFolderArgs::saves)},
        .body = [](const OpenFolderArgs& args,
                   CommandContext&) { return unit_or_error(state::open_folder(args.install, args.which, args.saves)); },
    });
    rows.add<SetModEnabledArgs>({
        .name = "set_mod_enabled",
        .route = Route::Sync,
        .args = {arg("modName", &SetModEnabledArgs::modName), arg("enabled", &SetModEnabledArgs::enabled)},
        .body = [](const SetModEnabledArgs& args, CommandContext&) -> Result<Json> {
            // Whatever set_mod_enabled returns is answered as JSON as it stands; its error rejects
            // the call.
            auto disabled = state::set_mod_enabled(args.modName, args.enabled);
            if (!disabled) return std::unexpected(disabled.error());
            return Json(*disabled);
        },
    });
    // An In row, like the Sync ones, answers before the call returns; only Async rows go to a
    // worker.
    rows.add<StateArgs>({
        .name = "make_shortcuts",
        .route = Route::In,
        .args = {arg("state", &StateArgs::state)},
        .body = [](const StateArgs& args, CommandContext&) { return unit_or_error(state::make_shortcuts(args.state)); },
    });
    // Both names run the same locate body with the same two optional keys.
    add_locate(rows, "locate_installed_game");
    add_locate(rows, "locate_game");
    rows.add<InstallArgs>({
        .name = "move_install_folder",
        .route = Route::Sync,
        .args = {arg("install", &InstallArgs::install)},
        .body = [](const InstallArgs& args, CommandContext&) -> Result<Json> {
            // Whatever move_install_folder returns is answered as JSON; its error rejects the
            // call.
            auto install = state::move_install_folder(args.install);
            if (!install) return std::unexpected(install.error());
            return Json(*install);
        },
    });
}

}  // namespace qor
