// The bridge's 48 command names, the rows the subsystems hand over for them,
// and the check that the two agree.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>

#include "platform/result.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

// The commands the page calls.
constexpr std::string_view kCommandNames[] = {
    "play", "open_link", "test_paths", "start_screen", "list_themes", "make_shortcuts", "licences_folder",
    "launcher_version", "open_project_page", "open_report_github", "run_launcher_update", "move_saves",
    "builder_bundled", "cancel_build", "set_game_cheat", "disk_space", "open_folder", "set_mod_enabled", "open_shot",
    "game_full_screen", "install_slash_fix", "load_state", "save_state", "set_game_full_screen",
    "move_install_folder", "show_report", "start_build", "read_theme", "game_cheats", "save_report", "game_news",
    "open_release_page", "gpu_names", "check_game", "extracted_files", "check_updates", "download_game_update",
    "install_game_file", "download_launcher_update", "install_info", "set_dlc_keys", "free_space", "originals",
    "delete_originals", "uninstall_info", "uninstall", "locate_installed_game", "locate_game",
};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::ranges::find(names, name) != std::end(names);
}

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// What is wrong with one row on its own.
void check_row(const Command& row, std::vector<std::string>& problems) {
    if (!listed(kCommandNames, row.name)) problems.push_back(quoted(row.name) + " is no command of the bridge");
    if (!row.built) problems.push_back(quoted(row.name) + " has no body");
    std::set<std::string_view> keys;
    for (const auto& arg : row.args)
        if (!keys.insert(arg.key).second) problems.push_back(quoted(row.name) + " reads " + quoted(arg.key) + " twice");
}

}  // namespace

std::vector<Command> command_rows() {
    CommandRows rows;
    add_shell_commands(rows);
    add_state_commands(rows);
    add_check_commands(rows);
    add_build_commands(rows);
    add_install_commands(rows);
    add_play_commands(rows);
    add_update_commands(rows);
    return std::move(rows.commands);
}

Result<void> check_command_rows(const std::vector<Command>& rows) {
    std::vector<std::string> problems;
    std::set<std::string_view> seen;
    for (const auto& row : rows) {
        if (!seen.insert(row.name).second) problems.push_back(quoted(row.name) + " is given twice");
        check_row(row, problems);
    }
    for (std::string_view name : kCommandNames)
        if (!seen.contains(name)) problems.push_back(quoted(name) + " has no row");
    if (problems.empty()) return {};
    std::string text;
    for (const auto& problem : problems) text += (text.empty() ? "" : "\n") + problem;
    return std::unexpected(text);
}

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> rows = command_rows();
        if (auto checked = check_command_rows(rows); !checked) {
            std::cerr << "the command table is refused:\n" << checked.error() << "\n";
            std::abort();
        }
        return rows;
    }();
    return table;
}

const Command* find_command(std::string_view name) {
    for (const auto& command : command_table())
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace qor
