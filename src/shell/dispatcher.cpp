/*
 * Routes each bridge call to its command row: finds the row by name, reads the JSON payload into
 * the row's argument struct, runs the body and encodes its answer as compact JSON text. In and
 * Sync rows answer on the caller's thread before the call returns. Async rows run on a worker and
 * pass the reply back to the event-loop thread through the Host. An exception while reading or
 * running becomes the row's crash answer or a "task failed" error, so the reply gets a result and
 * the exception goes no further.
 */
#include "shell/dispatcher.h"

#include <exception>

#include "platform/text.h"
#include "shell/worker_pool.h"

namespace qor {

namespace detail {

const JsonValue* arg_member(const JsonValue& payload, std::string_view key) {
    if (payload.kind != JsonValue::Kind::Object) return nullptr;
    const JsonValue* found = nullptr;
    // The loop does not stop at a match, so when a key is given twice the last one wins.
    for (const auto& [name, value] : payload.members)
        if (name == key) found = &value;
    return found;
}

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_arg_error(std::string_view command, std::string_view key) {
    return arg_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace detail

namespace {

Result<std::string> encode(const Result<Json>& answer) {
    if (!answer) return std::unexpected(answer.error());
    return compact_json(*answer);
}

// What a call answers when its work throws instead of returning.
Result<std::string> crash_result(const Command& command, std::string_view what) {
    if (command.crash_answer) return compact_json(*command.crash_answer);
    // The exception text is made valid UTF-8 before it goes into the error.
    return std::unexpected("task failed: " + platform::valid_utf8(what));
}

}  // namespace

Result<Call> read_call(const Command& command, std::string_view payload_json) {
    auto parsed = parse_json(payload_json);
    // A payload that does not parse is not rejected here: the default JsonValue goes to the
    // reader, so the row's own keys decide the outcome.
    return command.read_call(parsed ? *parsed : JsonValue{});
}

void invoke_handler(std::string_view name, std::string_view payload_json, CommandContext context, Reply reply) {
    const Command* command = find_command(name);
    if (!command) {
        reply(std::unexpected("Command " + platform::quote_prefix(name) + " not found"));
        return;
    }
    invoke_command(*command, payload_json, std::move(context), std::move(reply));
}

namespace {

// Decodes the arguments and runs the body; nothing it throws leaves here.
Result<std::string> answer_call(const Command& command, std::string_view payload_json, CommandContext& context) {
    try {
        auto call = read_call(command, payload_json);
        if (!call) return std::unexpected(call.error());
        return encode((*call)(context));
    } catch (const std::exception& e) {
        return crash_result(command, e.what());
    } catch (...) {
        return crash_result(command, "unknown error");
    }
}

}  // namespace

void invoke_command(const Command& command, std::string_view payload_json, CommandContext context, Reply reply) {
    if (command.route != Route::Async) {
        reply(answer_call(command, payload_json, context));
        return;
    }
    // The command is copied: a worker never reads a table that may be gone.
    run_on_worker([command, payload = std::string(payload_json), context, reply = std::move(reply)]() mutable {
        Result<std::string> result = answer_call(command, payload, context);
        // The answer is computed on the worker, and only the reply itself is posted to the
        // event-loop thread.
        context.host.run_on_main([reply = std::move(reply), result = std::move(result)] { reply(result); });
    });
}

}  // namespace qor
