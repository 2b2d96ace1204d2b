// The bridge's command table: the rows the subsystems hand over, one per
// command, and the check they pass at start-up.
#include <cstdlib>
#include <iostream>
#include <set>

#include "platform/result.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// What is wrong with one row on its own.
void check_row(const Command& row, std::vector<std::string>& problems) {
    // Keys compare as views, and the set lives only for this row, so two different rows may read
    // the same key.
    std::set<std::string_view> keys;
    for (const auto& arg : row.args)
        if (!keys.insert(arg.key).second) problems.push_back(quoted(row.name) + " reads " + quoted(arg.key) + " twice");
}

}  // namespace

// The order of these calls sets the table's order, which is the order find_command searches in and
// check_command_rows reports in.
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

// Collects every problem instead of stopping at the first, one per line. A name repeated across
// rows and a key repeated within one row are both reported.
Result<void> check_command_rows(const std::vector<Command>& rows) {
    std::vector<std::string> problems;
    std::set<std::string_view> seen;
    for (const auto& row : rows) {
        if (!seen.insert(row.name).second) problems.push_back(quoted(row.name) + " is given twice");
        check_row(row, problems);
    }
    if (problems.empty()) return {};
    std::string text;
    for (const auto& problem : problems) text += (text.empty() ? "" : "\n") + problem;
    return std::unexpected(text);
}

const std::vector<Command>& command_table() {
    // The table is built and checked once, on the first call. A refused table aborts the process,
    // so every later caller gets a table that passed the check.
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
    // A linear search over the table; an unknown name answers null.
    for (const auto& command : command_table())
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace qor
