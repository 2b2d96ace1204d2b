// The command bridge. Each subsystem hands over one row per command: its
// name, route, arguments, crash answer and body. The dispatcher reads a
// call's arguments into the row's own struct, runs the body and encodes
// its answer.
//
// Adding a command: in the subsystem's adapter file
// (src/shell/commands_<subsystem>.cpp) write a struct of its arguments and
// its body, and add its row in that file's add_<subsystem>_commands:
//
//     struct GameCheatsArgs {
//         std::string install;
//         std::string saves;
//     };
//
//     Result<Json> game_cheats(const GameCheatsArgs& args, CommandContext& context) {
//         return to_json(play::game_cheats(args.install, args.saves));
//     }
//
//     rows.add<GameCheatsArgs>({
//         .name = "game_cheats",
//         .route = Route::Sync,
//         .args = {arg("install", &GameCheatsArgs::install), arg("saves", &GameCheatsArgs::saves)},
//         .body = game_cheats,
//     });
//
// The member's type sets what its key reads: std::string, bool, State, Plan,
// Request or ReportForm, or std::optional of a text, a flag or a text list
// for one the page may leave out or send as null (another kind: one more
// ArgReading below). Arguments are read in the order of .args; structs that
// several commands share (NoArgs, InstallArgs, ...) stand below. An async
// command may give a .crash_answer. The name must be one of the bridge's
// (command_table.cpp). The table is checked when the program starts: a name
// given twice, a name the bridge does not know, a command without a row, a
// row without a body and a key read twice stop it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "buildrun/running.h"
#include "platform/result.h"
#include "records/records.h"
#include "shell/host.h"

namespace qor {

enum class Route { In, Sync, Async };

enum class ArgType {
    Text,
    OptionalText,
    Bool,
    OptionalBool,
    OptionalList,
    StateRecord,
    PlanRecord,
    RequestRecord,
    ReportFormRecord
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

struct CommandContext {
    Host& host;
    std::shared_ptr<Running> running;
};

// The answer of a body whose work gives nothing back: null, or its error.
inline Result<Json> unit_or_error(Result<void> done) {
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
}

// The answer of a body whose work gives a text: the text, or its error.
inline Result<Json> text_or_error(Result<std::string> text) {
    if (!text) return std::unexpected(text.error());
    return Json(std::move(*text));
}

// The arguments of a command that reads none.
struct NoArgs {};

// Arguments several commands share.
struct InstallArgs {
    std::string install;
};
struct InstallSavesArgs {
    std::string install;
    std::string saves;
};
struct StateArgs {
    State state;
};

// How a member of an argument struct is read, by its type.
template <class T>
struct ArgReading;
template <>
struct ArgReading<std::string> {
    static constexpr ArgType type = ArgType::Text;
    static constexpr auto read = read_text;
};
template <>
struct ArgReading<std::optional<std::string>> {
    static constexpr ArgType type = ArgType::OptionalText;
    static constexpr auto read = read_optional_text;
};
template <>
struct ArgReading<bool> {
    static constexpr ArgType type = ArgType::Bool;
    static constexpr auto read = read_bool;
};
template <>
struct ArgReading<std::optional<bool>> {
    static constexpr ArgType type = ArgType::OptionalBool;
    static constexpr auto read = read_optional_bool;
};
template <>
struct ArgReading<std::optional<std::vector<std::string>>> {
    static constexpr ArgType type = ArgType::OptionalList;
    static constexpr auto read = read_optional_text_list;
};
template <>
struct ArgReading<State> {
    static constexpr ArgType type = ArgType::StateRecord;
    static constexpr auto read = read_state_json;
};
template <>
struct ArgReading<Plan> {
    static constexpr ArgType type = ArgType::PlanRecord;
    static constexpr auto read = read_plan_json;
};
template <>
struct ArgReading<Request> {
    static constexpr ArgType type = ArgType::RequestRecord;
    static constexpr auto read = read_request_json;
};
template <>
struct ArgReading<ReportForm> {
    static constexpr ArgType type = ArgType::ReportFormRecord;
    static constexpr auto read = read_report_form_json;
};

template <class T>
inline constexpr bool kOptionalArg = false;
template <class T>
inline constexpr bool kOptionalArg<std::optional<T>> = true;

// One argument: its key and kind, read into a member of the struct `A`.
template <class A>
struct ArgField {
    ArgType type;
    Field<A> field;
};

template <class A, class T>
ArgField<A> arg(std::string_view key, T A::*member) {
    return {ArgReading<T>::type, field(key, !kOptionalArg<T>, member, ArgReading<T>::read)};
}

// A call whose arguments are read: runs the body on them.
using Call = std::function<Result<Json>(CommandContext&)>;

// One command as the dispatcher keeps it, its argument struct hidden in `read_call`.
struct Command {
    std::string_view name;
    Route route = Route::In;
    std::vector<ArgSpec> args;
    // What an async command answers when its worker crashes; none rejects
    // with the failed task's description.
    std::optional<Json> crash_answer;
    // Reads the payload into the command's argument struct; the error is the
    // bridge's argument error text.
    std::function<Result<Call>(const JsonValue& payload)> read_call;
};

// One command as its subsystem writes it.
template <class A>
struct Row {
    std::string_view name = {};
    Route route = Route::In;
    std::vector<ArgField<A>> args = {};
    std::optional<Json> crash_answer = std::nullopt;
    std::function<Result<Json>(const A&, CommandContext&)> body = {};
};

namespace detail {

// The payload's member `key` (the last one when given twice, as a JavaScript
// object would have it); none when absent or the payload is no object.
const JsonValue* arg_member(const JsonValue& payload, std::string_view key);
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_arg_error(std::string_view command, std::string_view key);

template <class A>
Result<A> read_args(std::string_view command, const std::vector<ArgField<A>>& args, const JsonValue& payload) {
    A read{};
    for (const auto& [type, field] : args) {
        const JsonValue* value = arg_member(payload, field.key);
        if (!value) {
            if (!field.required) continue;
            return std::unexpected(missing_arg_error(command, field.key));
        }
        if (auto ok = field.read(read, *value); !ok) return std::unexpected(arg_error(command, field.key, ok.error()));
    }
    return read;
}

}  // namespace detail

// The rows the subsystems hand over, in the order given.
struct CommandRows {
    std::vector<Command> commands;

    template <class A>
    void add(Row<A> row) {
        Command command{row.name, row.route, {}, std::move(row.crash_answer), {}};
        for (const auto& [type, field] : row.args) command.args.push_back({field.key, type});
        command.read_call = [name = row.name, args = std::move(row.args),
                             body = std::move(row.body)](const JsonValue& payload) -> Result<Call> {
            auto read = detail::read_args(name, args, payload);
            if (!read) return std::unexpected(read.error());
            return Call([body, read = std::move(*read)](CommandContext& context) { return body(read, context); });
        };
        commands.push_back(std::move(command));
    }
};

// Each subsystem's rows.
void add_shell_commands(CommandRows& rows);
void add_state_commands(CommandRows& rows);
void add_check_commands(CommandRows& rows);
void add_build_commands(CommandRows& rows);
void add_install_commands(CommandRows& rows);
void add_play_commands(CommandRows& rows);
void add_update_commands(CommandRows& rows);

// Every subsystem's rows, unchecked.
std::vector<Command> command_rows();
// Refuses a name given twice and a key read twice; one line each.
Result<void> check_command_rows(const std::vector<Command>& rows);

// Every command's row, checked once; a table that fails the check stops the program.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// Reads the arguments of a call; the error is the bridge's argument error text.
Result<Call> read_call(const Command& command, std::string_view payload_json);

// The answer of a call: JSON text, or an error text.
using Reply = std::function<void(Result<std::string>)>;

// Runs one call. "in" and "sync" commands answer before it returns; async
// ones answer later on the event-loop thread through the Host.
void invoke_handler(std::string_view name, std::string_view payload_json, CommandContext context, Reply reply);
// The same for a command already found (or one a test puts together).
void invoke_command(const Command& command, std::string_view payload_json, CommandContext context, Reply reply);

// The nine event names.
inline constexpr std::string_view kEventNames[] = {
    "build-steps", "build-step", "build-progress", "build-file",   "build-log",
    "build-done",  "game-theme", "played",         "game-crashed",
};

}  // namespace qor
