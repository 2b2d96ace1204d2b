// The 48 commands: names, routes and argument keys as the bridge promises
// them, and every argument refused with its exact text when it is missing,
// of the wrong type or null where it may not be.
#include <gtest/gtest.h>

#include "payloads.h"
#include "recording_host.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

using enum ArgType;

// One row of the table the tests hold the dispatcher to: the command's name, its route, and its
// arguments in the dispatcher's own order, each key paired with the type it reads.
struct ExpectedCommand {
    std::string name;
    Route route;
    std::vector<std::pair<std::string, ArgType>> args;
};

// Built once, on the first call, as a function-local static and shared by all three tests. Its 48
// rows must match command_table() in count and, row by row, in route, key order and types, so a
// command added to the dispatcher needs its row here as well.
const std::vector<ExpectedCommand>& expected_commands() {
    static const std::vector<ExpectedCommand> commands{
        {"play",
         Route::In,
         {{"install", Text},
          {"mods", OptionalBool},
          {"onPlay", OptionalText},
          {"theme", OptionalText},
          {"showLog", OptionalBool},
          {"disabledMods", OptionalList},
          {"controlsHint", OptionalBool},
          {"cheats", OptionalBool},
          {"updateNotice", OptionalText}}},
        {"open_link", Route::In, {{"which", Text}}},
        {"test_paths", Route::In, {}},
        {"start_screen", Route::In, {}},
        {"list_themes", Route::In, {}},
        {"make_shortcuts", Route::In, {{"state", StateRecord}}},
        {"licences_folder", Route::In, {{"open", Bool}}},
        {"launcher_version", Route::In, {}},
        {"open_project_page", Route::In, {}},
        {"open_report_github", Route::In, {{"install", Text}, {"form", ReportFormRecord}}},
        {"run_launcher_update", Route::In, {}},
        {"move_saves", Route::Sync, {{"install", Text}, {"to", Text}}},
        {"builder_bundled", Route::Sync, {}},
        {"cancel_build", Route::Sync, {}},
        {"set_game_cheat", Route::Sync, {{"install", Text}, {"saves", Text}, {"key", Text}, {"on", Bool}}},
        {"disk_space", Route::Sync, {{"path", Text}}},
        {"open_folder", Route::Sync, {{"install", Text}, {"which", Text}, {"saves", Text}}},
        {"set_mod_enabled", Route::Sync, {{"modName", Text}, {"enabled", Bool}}},
        {"open_shot", Route::Sync, {{"install", Text}, {"path", Text}}},
        {"game_full_screen", Route::Sync, {{"install", Text}, {"saves", Text}}},
        {"install_slash_fix", Route::Sync, {{"install", Text}}},
        {"load_state", Route::Sync, {}},
        {"save_state", Route::Sync, {{"state", StateRecord}}},
        {"set_game_full_screen", Route::Sync, {{"install", Text}, {"saves", Text}, {"full", Bool}}},
        {"move_install_folder", Route::Sync, {{"install", Text}}},
        {"show_report", Route::Sync, {{"install", Text}, {"zip", Text}}},
        {"start_build", Route::Sync, {{"plan", PlanRecord}}},
        {"read_theme", Route::Sync, {{"id", Text}}},
        {"game_cheats", Route::Sync, {{"install", Text}, {"saves", Text}}},
        {"save_report", Route::Sync, {{"install", Text}, {"saves", Text}, {"form", ReportFormRecord}, {"send", Bool}}},
        {"game_news", Route::Sync, {{"install", Text}}},
        {"open_release_page", Route::Sync, {{"url", Text}}},
        {"gpu_names", Route::Async, {}},
        {"check_game", Route::Async, {{"req", RequestRecord}}},
        {"extracted_files", Route::Async, {{"install", Text}}},
        {"check_updates", Route::Async, {{"install", Text}, {"built", Text}, {"fresh", OptionalBool}}},
        {"download_game_update",
         Route::Async,
         {{"install", Text}, {"version", Text}, {"url", Text}, {"sha256", Text}, {"notes", Text}}},
        {"install_game_file", Route::Async, {{"install", Text}, {"path", Text}}},
        {"download_launcher_update", Route::Async, {{"version", Text}, {"url", Text}, {"sha256", Text}}},
        {"install_info", Route::Async, {{"install", Text}}},
        {"set_dlc_keys", Route::Async, {{"install", Text}, {"path", Text}}},
        {"free_space", Route::Async, {{"install", Text}}},
        {"originals", Route::Async, {{"state", StateRecord}}},
        {"delete_originals", Route::Async, {{"state", StateRecord}}},
        {"uninstall_info", Route::Async, {{"install", Text}, {"saves", Text}}},
        {"uninstall",
         Route::Async,
         {{"install", Text},
          {"saves", Text},
          {"keepSaves", Bool},
          {"keepShots", Bool},
          {"keepMods", Bool},
          {"launcher", Bool}}},
        {"locate_installed_game", Route::Async, {{"path", OptionalText}, {"install", OptionalText}}},
        {"locate_game", Route::Async, {{"path", OptionalText}, {"install", OptionalText}}},
    };
    return commands;
}

// Only these three types may be absent or null; every other type is required, so bad_calls gives
// it both a missing case and a null case.
bool optional(ArgType type) { return type == OptionalText || type == OptionalBool || type == OptionalList; }

// What the reader says about a value of the wrong kind (`found` as it names it).
std::string type_reason(ArgType type, const std::string& found) {
    // Each reason names the type the argument expects, and `found` is copied in unchanged, so the
    // caller must phrase it as the reader does; e.g. Text with "integer `5`" gives "invalid type:
    // integer `5`, expected a string".
    switch (type) {
        case Text:
        case OptionalText: return "invalid type: " + found + ", expected a string";
        case Bool:
        case OptionalBool: return "invalid type: " + found + ", expected a boolean";
        case OptionalList: return "invalid type: " + found + ", expected a sequence";
        case StateRecord: return "invalid type: " + found + ", expected struct State";
        case PlanRecord: return "invalid type: " + found + ", expected struct Plan";
        case RequestRecord: return "invalid type: " + found + ", expected struct Request";
        case ReportFormRecord: return "invalid type: " + found + ", expected struct ReportForm";
    }
    return "";
}

// The prefix the dispatcher puts on every argument error; e.g. key "to" of move_saves with reason
// r gives "invalid args `to` for command `move_saves`: r".
std::string arg_error(const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The object with the arguments before `upto` valid, then `last` (if any) for
// the argument at `upto`; later arguments left out, so they must not be read.
std::string payload(const ExpectedCommand& command, size_t upto, const std::optional<std::string>& last) {
    // Worked example: move_saves with upto 1 and last "5" gives {"install":"x","to":5}; with upto
    // 0 and no last it gives {}.
    std::string json = "{";
    for (size_t i = 0; i < upto; ++i)
        json += "\"" + command.args[i].first + "\":" + valid_value(command.args[i].second) + ",";
    // `last` is written under args[upto], so a caller passing it must keep upto below the argument
    // count.
    if (last) json += "\"" + command.args[upto].first + "\":" + *last + ",";
    // Only a trailing comma is dropped, so a payload with no members stays "{" and closes as "{}".
    if (json.back() == ',') json.pop_back();
    return json + "}";
}

// One call that must be refused: a label for the trace, the JSON sent, and the exact error text
// expected back.
struct BadCall {
    std::string label;
    std::string payload;
    std::string error;
};

// For the argument at i, every earlier argument is valid and every later one is absent, so the
// expected error names only the argument at i. This holds only while the reader checks arguments
// in table order and reports the first failure.
std::vector<BadCall> bad_calls(const ExpectedCommand& command) {
    std::vector<BadCall> calls;
    for (size_t i = 0; i < command.args.size(); ++i) {
        const auto& [key, type] = command.args[i];
        // Optional arguments accept absence and null, so only required ones get these two cases;
        // e.g. play's install gives payload {} and the reason "command play missing required key
        // install".
        if (!optional(type)) {
            calls.push_back({key + " missing", payload(command, i, std::nullopt),
                             arg_error(command.name, key, "command " + command.name + " missing required key " + key)});
            calls.push_back(
                {key + " null", payload(command, i, "null"), arg_error(command.name, key, type_reason(type, "null"))});
        }
        // A boolean argument gets a string and any other type gets an integer, so the value is
        // never of a readable kind; `found` is how the reader names that value.
        const std::string wrong = (type == Bool || type == OptionalBool) ? "\"yes\"" : "5";
        const std::string found = (type == Bool || type == OptionalBool) ? "string \"yes\"" : "integer `5`";
        calls.push_back({key + " of the wrong type", payload(command, i, wrong),
                         arg_error(command.name, key, type_reason(type, found))});
    }
    // A payload that is no object leaves every argument missing.
    for (const auto& [key, type] : command.args) {
        // Only the first required argument is named in the error, so the loop stops after it; a
        // command whose arguments are all optional, or that takes none, gets no such case.
        if (optional(type)) continue;
        // Null, an array and a string must each be refused exactly as an empty object would be.
        for (const char* not_object : {"null", "[]", "\"x\""})
            calls.push_back({std::string("payload ") + not_object, not_object,
                             arg_error(command.name, key, "command " + command.name + " missing required key " + key)});
        break;
    }
    return calls;
}

}  // namespace

TEST(CommandTable, NamesRoutesAndArgumentsAreTheBridges) {
    const auto& table = command_table();
    // Both counts are checked, so a command added on one side only fails here, before the
    // row-by-row comparison.
    ASSERT_EQ(table.size(), 48u);
    ASSERT_EQ(expected_commands().size(), 48u);
    for (const auto& expected : expected_commands()) {
        SCOPED_TRACE(expected.name);
        const Command* command = find_command(expected.name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->route, expected.route);
        ASSERT_EQ(command->args.size(), expected.args.size());
        for (size_t i = 0; i < expected.args.size(); ++i) {
            EXPECT_EQ(command->args[i].key, expected.args[i].first);
            EXPECT_EQ(command->args[i].type, expected.args[i].second) << expected.args[i].first;
        }
        // Every row must carry a reader as well as matching keys.
        EXPECT_TRUE(command->read_call) << "no reader at all";
    }
    // Lookup is exact: a change of case, a trailing space, a hyphen for an underscore, a truncated
    // name or the empty name each find nothing.
    for (const char* unknown : {"Play", "play ", "", "PLAY", "launcher-version", "install_slash_fi"})
        EXPECT_EQ(find_command(unknown), nullptr) << unknown;
}

TEST(CommandTable, EveryArgumentIsRefusedWithItsExactText) {
    RecordingHost host;
    // One host and one Running serve every call, so a refusal that left state behind would show up
    // in the checks after the loop.
    auto running = std::make_shared<Running>();
    for (const auto& command : expected_commands()) {
        for (const auto& call : bad_calls(command)) {
            SCOPED_TRACE(command.name + ": " + call.label + " " + call.payload);
            auto answer = invoke_and_wait(host, running, command.name, call.payload, 30s);
            // A call that succeeds stops the test here and prints the answer it got.
            ASSERT_FALSE(answer) << *answer;
            EXPECT_EQ(answer.error(), call.error);
        }
    }
    // Every call was refused while its arguments were being read, so none may leave events, window
    // calls or a busy flag behind.
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(host.window_calls().empty());
    EXPECT_FALSE(running->busy.load());
}

TEST(CommandTable, ExtraKeysAreIgnoredAndOptionalsMayBeNullOrAbsent) {
    for (const auto& expected : expected_commands()) {
        SCOPED_TRACE(expected.name);
        const Command& command = *find_command(expected.name);
        std::string full = valid_payload(command);
        // Splices an unknown key in before the closing brace; for a command without arguments full
        // is "{}" (size 2), so the extra object is sent on its own.
        std::string with_extra = full.size() > 2 ? full.substr(0, full.size() - 1) + ",\"extraKey\":{\"a\":[1]}}"
                                                 : "{\"extraKey\":{\"a\":[1]}}";
        // Only read_call is exercised here, not invoke, so no command runs.
        auto decoded = read_call(command, with_extra);
        ASSERT_TRUE(decoded) << decoded.error();

        // Optional arguments: absent and null both decode as none.
        std::string nulls = "{";
        // Required arguments get valid values and optional ones null; for play, install is "x" and
        // the other eight are null.
        for (const auto& [key, type] : expected.args)
            nulls += "\"" + key + "\":" + (optional(type) ? "null" : valid_value(type)) + ",";
        if (nulls.back() == ',') nulls.pop_back();
        nulls += "}";
        // The second payload is always {}, with every argument absent.
        for (const std::string& json : {nulls, payload(expected, 0, std::nullopt)}) {
            bool has_required = std::any_of(expected.args.begin(), expected.args.end(),
                                            [](const auto& arg) { return !optional(arg.second); });
            // {} would be refused for any command with a required argument, so it is tried only
            // where all arguments are optional, e.g. locate_game.
            if (json == "{}" && has_required) continue;
            auto with_none = read_call(command, json);
            ASSERT_TRUE(with_none) << json << ": " << with_none.error();
        }
    }
}

TEST(CommandTable, TheEventNames) {
    // Both the names and their order are fixed.
    EXPECT_EQ(std::vector<std::string_view>(std::begin(kEventNames), std::end(kEventNames)),
              (std::vector<std::string_view>{"build-steps", "build-step", "build-progress", "build-file", "build-log",
                                             "build-done", "game-theme", "played", "game-crashed"}));
}
