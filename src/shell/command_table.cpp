// Names, routes, argument keys and crash answers of the 48 commands. Bodies
// come from each subsystem's register function.
#include "shell/dispatcher.h"

namespace qor {

namespace {

using enum ArgType;

std::vector<Command> declared_commands() {
    const Json empty_list = Json::array();
    const Json update_check_crash = Json{{"game", nullptr}, {"launcher", nullptr}, {"rebuild", nullptr},
                                         {"rebuild_notes", ""}, {"offline", false}};
    const Json uninstall_info_crash = Json{{"game", 0}, {"saves", 0}, {"shots", 0}, {"mods", 0}, {"launcher", false}};
    return {
        {"play", Route::In,
         {{"install", Text}, {"mods", OptionalBool}, {"onPlay", OptionalText}, {"theme", OptionalText},
          {"showLog", OptionalBool}, {"disabledMods", OptionalList}, {"controlsHint", OptionalBool},
          {"cheats", OptionalBool}, {"updateNotice", OptionalText}}, {}, {}},
        {"open_link", Route::In, {{"which", Text}}, {}, {}},
        {"test_paths", Route::In, {}, {}, {}},
        {"start_screen", Route::In, {}, {}, {}},
        {"list_themes", Route::In, {}, {}, {}},
        {"make_shortcuts", Route::In, {{"state", StateRecord}}, {}, {}},
        {"licences_folder", Route::In, {{"open", Bool}}, {}, {}},
        {"launcher_version", Route::In, {}, {}, {}},
        {"open_project_page", Route::In, {}, {}, {}},
        {"open_report_github", Route::In, {{"install", Text}, {"form", ReportFormRecord}}, {}, {}},
        {"run_launcher_update", Route::In, {}, {}, {}},
        {"move_saves", Route::Sync, {{"install", Text}, {"to", Text}}, {}, {}},
        {"builder_bundled", Route::Sync, {}, {}, {}},
        {"cancel_build", Route::Sync, {}, {}, {}},
        {"set_game_cheat", Route::Sync, {{"install", Text}, {"saves", Text}, {"key", Text}, {"on", Bool}}, {}, {}},
        {"disk_space", Route::Sync, {{"path", Text}}, {}, {}},
        {"open_folder", Route::Sync, {{"install", Text}, {"which", Text}, {"saves", Text}}, {}, {}},
        {"set_mod_enabled", Route::Sync, {{"modName", Text}, {"enabled", Bool}}, {}, {}},
        {"open_shot", Route::Sync, {{"install", Text}, {"path", Text}}, {}, {}},
        {"game_full_screen", Route::Sync, {{"install", Text}, {"saves", Text}}, {}, {}},
        {"install_slash_fix", Route::Sync, {{"install", Text}}, {}, {}},
        {"load_state", Route::Sync, {}, {}, {}},
        {"save_state", Route::Sync, {{"state", StateRecord}}, {}, {}},
        {"set_game_full_screen", Route::Sync, {{"install", Text}, {"saves", Text}, {"full", Bool}}, {}, {}},
        {"move_install_folder", Route::Sync, {{"install", Text}}, {}, {}},
        {"show_report", Route::Sync, {{"install", Text}, {"zip", Text}}, {}, {}},
        {"start_build", Route::Sync, {{"plan", PlanRecord}}, {}, {}},
        {"read_theme", Route::Sync, {{"id", Text}}, {}, {}},
        {"game_cheats", Route::Sync, {{"install", Text}, {"saves", Text}}, {}, {}},
        {"save_report", Route::Sync, {{"install", Text}, {"saves", Text}, {"form", ReportFormRecord}, {"send", Bool}}, {}, {}},
        {"game_news", Route::Sync, {{"install", Text}}, {}, {}},
        {"open_release_page", Route::Sync, {{"url", Text}}, {}, {}},
        {"gpu_names", Route::Async, {}, empty_list, {}},
        {"check_game", Route::Async, {{"req", RequestRecord}}, empty_list, {}},
        {"extracted_files", Route::Async, {{"install", Text}}, Json(false), {}},
        {"check_updates", Route::Async, {{"install", Text}, {"built", Text}, {"fresh", OptionalBool}}, update_check_crash, {}},
        {"download_game_update", Route::Async,
         {{"install", Text}, {"version", Text}, {"url", Text}, {"sha256", Text}, {"notes", Text}}, {}, {}},
        {"install_game_file", Route::Async, {{"install", Text}, {"path", Text}}, {}, {}},
        {"download_launcher_update", Route::Async, {{"version", Text}, {"url", Text}, {"sha256", Text}}, {}, {}},
        {"install_info", Route::Async, {{"install", Text}}, {}, {}},
        {"set_dlc_keys", Route::Async, {{"install", Text}, {"path", Text}}, {}, {}},
        {"free_space", Route::Async, {{"install", Text}}, Json(0), {}},
        {"originals", Route::Async, {{"state", StateRecord}}, empty_list, {}},
        {"delete_originals", Route::Async, {{"state", StateRecord}}, {}, {}},
        {"uninstall_info", Route::Async, {{"install", Text}, {"saves", Text}}, uninstall_info_crash, {}},
        {"uninstall", Route::Async,
         {{"install", Text}, {"saves", Text}, {"keepSaves", Bool}, {"keepShots", Bool}, {"keepMods", Bool},
          {"launcher", Bool}}, {}, {}},
        {"locate_installed_game", Route::Async, {{"path", OptionalText}, {"install", OptionalText}}, {}, {}},
        {"locate_game", Route::Async, {{"path", OptionalText}, {"install", OptionalText}}, {}, {}},
    };
}

// A command whose body has not been written answers so, and only it.
CommandBody not_built_yet(std::string_view name) {
    return [text = std::string(name) + " is not built yet"](const Args&, CommandContext&) -> Answer {
        return std::unexpected(text);
    };
}

std::vector<Command> build_table() {
    BodyTable bodies;
    register_shell_commands(bodies);
    register_state_commands(bodies);
    register_check_commands(bodies);
    register_build_commands(bodies);
    register_play_commands(bodies);
    register_update_commands(bodies);
    std::vector<Command> commands = declared_commands();
    for (auto& command : commands) {
        auto found = bodies.find(command.name);
        command.body = found != bodies.end() ? found->second : not_built_yet(command.name);
    }
    return commands;
}

}  // namespace

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = build_table();
    return table;
}

const Command* find_command(std::string_view name) {
    for (const auto& command : command_table())
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace qor
