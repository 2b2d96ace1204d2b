// A body that throws answers as the crash table says and never takes the
// process down, on the async route and on the event-loop thread alike.
#include <gtest/gtest.h>

#include <stdexcept>

#include "payloads.h"
#include "recording_host.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// Flattens a result into "ok <text>" or "err <text>" for one-string comparison.
std::string shown(const Result<std::string>& result) { return result ? "ok " + *result : "err " + result.error(); }

// The real command's route, arguments and crash answer with `body` in place of its own.
Command with_body(std::string_view name, Call body) {
    // Keeps the real row, including its route and crash answer. The row's reader still checks the
    // payload, and only an accepted payload gets `body` in place of the real call. The name must
    // be in the table, because the lookup is dereferenced without a check.
    Command command = *find_command(name);
    command.read_call = [read = command.read_call, body](const JsonValue& payload) -> std::expected<Call, std::string> {
        auto call = read(payload);
        if (!call) return call;
        return body;
    };
    return command;
}

Result<std::string> call(RecordingHost& host, const Command& command) {
    // The slot is shared with the callback, so a late answer still writes to live memory after
    // this function has returned "no answer".
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    invoke_command(command, valid_payload(command), CommandContext{host, std::make_shared<Running>()},
                   [answer](Result<std::string> result) { *answer = std::move(result); });
    // Runs the host's loop until the callback fires or kPatience runs out.
    if (!host.pump_until([&] { return answer->has_value(); }, kPatience))
        return std::unexpected(std::string("no answer"));
    return **answer;
}

Call throwing(std::string what) {
    return [what](CommandContext&) -> Result<Json> { throw std::runtime_error(what); };
}

}  // namespace

// Commands with a crash value answer "ok" with that value, and the rest answer "err task failed:
// <what()>".
TEST(AsyncCrash, EachLongCommandAnswersItsCrashValue) {
    const std::string failed = "err task failed: worker broke";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"gpu_names", "ok []"},
        {"check_game", "ok []"},
        {"originals", "ok []"},
        {"extracted_files", "ok false"},
        {"free_space", "ok 0"},
        {"uninstall_info", R"(ok {"game":0,"saves":0,"shots":0,"mods":0,"launcher":false})"},
        {"check_updates", R"(ok {"game":null,"launcher":null,"rebuild":null,"rebuild_notes":"","offline":false})"},
        {"download_game_update", failed},
        {"install_game_file", failed},
        {"download_launcher_update", failed},
        {"delete_originals", failed},
        {"uninstall", failed},
        {"locate_installed_game", failed},
        {"locate_game", failed},
        {"set_dlc_keys", failed},
        {"install_info", failed},
    };
    // The table must hold every async command, so a new async command fails this test until it is
    // added.
    std::size_t async_commands = 0;
    for (const auto& command : command_table()) async_commands += command.route == Route::Async;
    EXPECT_EQ(cases.size(), async_commands);
    RecordingHost host;
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(find_command(name)->route, Route::Async);
        EXPECT_EQ(shown(call(host, with_body(name, throwing("worker broke")))), expected);
    }
}

// A throw that is not a std::exception answers "unknown error", unless the command has a crash
// value. disk_space shows that a throw on the event-loop thread is caught too. A crash text that
// is not UTF-8 has its bad byte replaced by U+FFFD.
TEST(AsyncCrash, AnyThrowOnAnyRouteIsAnswered) {
    struct Case {
        const char* name;
        Command command;
        std::string expected;
    };
    // install_info's own route and argument, with a body that answers with it.
    CommandRows answering;
    answering.add<InstallArgs>({
        .name = "install_info",
        .route = find_command("install_info")->route,
        .args = {arg("install", &InstallArgs::install)},
        .body = [](const InstallArgs& args, CommandContext&) -> Result<Json> { return Json(args.install); },
    });
    const std::vector<Case> cases{
        {"a thrown non-exception", with_body("install_info", [](CommandContext&) -> Result<Json> { throw 42; }),
         "err task failed: unknown error"},
        {"a thrown non-exception with a crash value",
         with_body("free_space", [](CommandContext&) -> Result<Json> { throw 42; }), "ok 0"},
        {"a throw on the event-loop thread", with_body("disk_space", throwing("bad")), "err task failed: bad"},
        {"a crash text that is not UTF-8", with_body("uninstall", throwing("bad \xFF byte")),
         "err task failed: bad \xEF\xBF\xBD byte"},
        {"a body that answers normally", answering.commands.front(), "ok \"x\""},
    };
    RecordingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(call(host, c.command)), c.expected);
    }
}

// 40 crashing calls run at once, and each must answer check_game's crash value "[]". The counters
// are atomic and shared because the callbacks may run on worker threads and outlive the loop.
TEST(AsyncCrash, ManyCrashingWorkersAtOnceAreAllAnswered) {
    RecordingHost host;
    Command command = with_body("check_game", throwing("boom"));
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto empty_lists = std::make_shared<std::atomic<int>>(0);
    constexpr int kCalls = 40;
    for (int i = 0; i < kCalls; ++i)
        invoke_command(command, valid_payload(command), CommandContext{host, std::make_shared<Running>()},
                       [answers, empty_lists](Result<std::string> result) {
                           if (result && *result == "[]") ++*empty_lists;
                           ++*answers;
                       });
    ASSERT_TRUE(host.pump_until([&] { return answers->load() == kCalls; }, kPatience));
    EXPECT_EQ(empty_lists->load(), kCalls);
}
