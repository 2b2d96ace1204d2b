// The command bridge: the 48 command names with their routes and argument
// keys, argument decoding, result encoding and the async route.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "buildrun/running.h"
#include "shell/host.h"
#include "records/records.h"

namespace qor {

enum class Route { In, Sync, Async };

enum class ArgType { Text, OptionalText, Bool, OptionalBool, OptionalList, StateRecord, PlanRecord, RequestRecord, ReportFormRecord };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

using ArgValue = std::variant<std::monostate, std::string, bool, std::vector<std::string>, State, Plan, Request, ReportForm>;

// Decoded arguments, by key. Optional arguments that were absent or null hold nothing.
struct Args {
    std::vector<std::pair<std::string_view, ArgValue>> values;

    const ArgValue& at(std::string_view key) const;
    const std::string& text(std::string_view key) const { return std::get<std::string>(at(key)); }
    bool flag(std::string_view key) const { return std::get<bool>(at(key)); }
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<bool> optional_flag(std::string_view key) const;
    std::optional<std::vector<std::string>> optional_list(std::string_view key) const;
    template <class Record>
    const Record& record(std::string_view key) const {
        return std::get<Record>(at(key));
    }
};

struct CommandContext {
    Host& host;
    std::shared_ptr<Running> running;
};

using Answer = std::expected<Json, std::string>;

// The answer of a body whose work gives nothing back: null, or its error.
inline Answer unit_or_error(std::expected<void, std::string> done) {
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
}
using CommandBody = std::function<Answer(const Args&, CommandContext&)>;
using BodyTable = std::map<std::string, CommandBody, std::less<>>;

struct Command {
    std::string_view name;
    Route route;
    std::vector<ArgSpec> args;
    // What an async command answers when its worker crashes; none rejects
    // with the failed task's description.
    std::optional<Json> crash_answer;
    CommandBody body;
};

// The 48 commands with their bodies.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// Reads the arguments of a call; the error is the bridge's argument error text.
std::expected<Args, std::string> decode_args(const Command& command, std::string_view payload_json);

// The answer of a call: JSON text, or an error text.
using CallResult = std::expected<std::string, std::string>;
using Reply = std::function<void(CallResult)>;

// Runs one call. "in" and "sync" commands answer before it returns; async
// ones answer later on the event-loop thread through the Host.
void invoke_handler(std::string_view name, std::string_view payload_json, CommandContext context, Reply reply);
// The same for a command already found (or one a test puts together).
void invoke_command(const Command& command, std::string_view payload_json, CommandContext context, Reply reply);

// The nine event names.
inline constexpr std::string_view kEventNames[] = {
    "build-steps", "build-step", "build-progress", "build-file", "build-log",
    "build-done",  "game-theme", "played",         "game-crashed",
};

// Each subsystem's command bodies.
void register_shell_commands(BodyTable& bodies);
void register_state_commands(BodyTable& bodies);
void register_check_commands(BodyTable& bodies);
void register_build_commands(BodyTable& bodies);
void register_play_commands(BodyTable& bodies);
void register_update_commands(BodyTable& bodies);

}  // namespace qor
