// Bodies of the commands of this subsystem, adapted from decoded arguments.
#include "shell/dispatcher.h"
#include "state/install_move.h"
#include "state/locate.h"
#include "state/saves.h"
#include "state/state_file.h"

namespace qor {

namespace {

Answer state_or_error(std::expected<State, std::string> state) {
    if (!state) return std::unexpected(state.error());
    return to_json(*state);
}

// The window's folder picker, asked from the worker that locates an install.
state::FolderPicker folder_picker(Host& host) {
    return [&host](const std::string& title) -> std::optional<std::string> {
        PickerRequest request;
        request.title = title;
        request.directory = true;
        auto picked = host.pick(request);
        if (!picked || picked->empty()) return std::nullopt;
        return picked->front();
    };
}

Answer locate(const Args& args, CommandContext& context) {
    auto given = args.optional_text("path");
    if (!given) given = args.optional_text("install");
    return state_or_error(state::locate_install(given, folder_picker(context.host)));
}

}  // namespace

void register_state_commands(BodyTable& bodies) {
    bodies["load_state"] = [](const Args&, CommandContext& context) -> Answer {
        static const Running idle;
        auto state = state::load_state(context.running ? *context.running : idle);
        return state ? to_json(*state) : Json(nullptr);
    };
    bodies["save_state"] = [](const Args& args, CommandContext&) -> Answer {
        return unit_or_error(state::save_state(args.record<State>("state")));
    };
    bodies["move_saves"] = [](const Args& args, CommandContext&) -> Answer {
        return unit_or_error(state::move_saves(args.text("install"), args.text("to")));
    };
    bodies["open_folder"] = [](const Args& args, CommandContext&) -> Answer {
        return unit_or_error(state::open_folder(args.text("install"), args.text("which"), args.text("saves")));
    };
    bodies["set_mod_enabled"] = [](const Args& args, CommandContext&) -> Answer {
        auto disabled = state::set_mod_enabled(args.text("modName"), args.flag("enabled"));
        if (!disabled) return std::unexpected(disabled.error());
        return Json(*disabled);
    };
    bodies["make_shortcuts"] = [](const Args& args, CommandContext&) -> Answer {
        return unit_or_error(state::make_shortcuts(args.record<State>("state")));
    };
    bodies["locate_installed_game"] = locate;
    bodies["locate_game"] = locate;
    bodies["move_install_folder"] = [](const Args& args, CommandContext&) -> Answer {
        auto install = state::move_install_folder(args.text("install"));
        if (!install) return std::unexpected(install.error());
        return Json(*install);
    };
}

}  // namespace qor
