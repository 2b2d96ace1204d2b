#include "shell/dispatcher.h"

#include <exception>

#include "platform/text.h"
#include "shell/worker_pool.h"

namespace qor {

const ArgValue& Args::at(std::string_view key) const {
    for (const auto& [name, value] : values)
        if (name == key) return value;
    static const ArgValue none;
    return none;
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    if (auto* text = std::get_if<std::string>(&at(key))) return *text;
    return std::nullopt;
}

std::optional<bool> Args::optional_flag(std::string_view key) const {
    if (auto* flag = std::get_if<bool>(&at(key))) return *flag;
    return std::nullopt;
}

std::optional<std::vector<std::string>> Args::optional_list(std::string_view key) const {
    if (auto* list = std::get_if<std::vector<std::string>>(&at(key))) return *list;
    return std::nullopt;
}

namespace {

bool is_optional(ArgType type) {
    return type == ArgType::OptionalText || type == ArgType::OptionalBool || type == ArgType::OptionalList;
}

template <class T>
std::expected<ArgValue, std::string> as_arg(Read<T> read) {
    if (!read) return std::unexpected(read.error());
    return ArgValue(std::move(*read));
}

template <class T>
std::expected<ArgValue, std::string> as_optional_arg(Read<std::optional<T>> read) {
    if (!read) return std::unexpected(read.error());
    if (!*read) return ArgValue{};
    return ArgValue(std::move(**read));
}

std::expected<ArgValue, std::string> decode_value(ArgType type, const JsonValue& v) {
    switch (type) {
        case ArgType::Text: return as_arg(read_text(v));
        case ArgType::OptionalText: return as_optional_arg(read_optional_text(v));
        case ArgType::Bool: return as_arg(read_bool(v));
        case ArgType::OptionalBool: return as_optional_arg(read_optional_bool(v));
        case ArgType::OptionalList: return as_optional_arg(read_optional_text_list(v));
        case ArgType::StateRecord: return as_arg(read_state_json(v));
        case ArgType::PlanRecord: return as_arg(read_plan_json(v));
        case ArgType::RequestRecord: return as_arg(read_request_json(v));
        case ArgType::ReportFormRecord: return as_arg(read_report_form_json(v));
    }
    return std::unexpected(std::string("unknown argument type"));
}

const JsonValue* member(const JsonValue& object, std::string_view key) {
    if (object.kind != JsonValue::Kind::Object) return nullptr;
    // The last occurrence wins, as a JavaScript object would have it.
    const JsonValue* found = nullptr;
    for (const auto& [name, value] : object.members)
        if (name == key) found = &value;
    return found;
}

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

CallResult encode(const Answer& answer) {
    if (!answer) return std::unexpected(answer.error());
    return compact_json(*answer);
}

// What a call answers when its work throws instead of returning.
CallResult crash_result(const Command& command, std::string_view what) {
    if (command.crash_answer) return compact_json(*command.crash_answer);
    return std::unexpected("task failed: " + platform::valid_utf8(what));
}

}  // namespace

std::expected<Args, std::string> decode_args(const Command& command, std::string_view payload_json) {
    auto parsed = parse_json(payload_json);
    JsonValue payload = parsed ? std::move(*parsed) : JsonValue{};
    Args args;
    for (const auto& spec : command.args) {
        const JsonValue* value = member(payload, spec.key);
        if (!value) {
            if (is_optional(spec.type)) {
                args.values.emplace_back(spec.key, ArgValue{});
                continue;
            }
            return std::unexpected(arg_error(command.name, spec.key,
                                             "command " + std::string(command.name) + " missing required key " +
                                                 std::string(spec.key)));
        }
        auto decoded = decode_value(spec.type, *value);
        if (!decoded) return std::unexpected(arg_error(command.name, spec.key, decoded.error()));
        args.values.emplace_back(spec.key, std::move(*decoded));
    }
    return args;
}

void invoke_handler(std::string_view name, std::string_view payload_json, CommandContext context, Reply reply) {
    const Command* command = find_command(name);
    if (!command) {
        reply(std::unexpected("Command " + std::string(name) + " not found"));
        return;
    }
    invoke_command(*command, payload_json, std::move(context), std::move(reply));
}

namespace {

// Decodes the arguments and runs the body; nothing it throws leaves here.
CallResult answer_call(const Command& command, std::string_view payload_json, CommandContext& context) {
    try {
        auto args = decode_args(command, payload_json);
        if (!args) return std::unexpected(args.error());
        return encode(command.body(*args, context));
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
        CallResult result = answer_call(command, payload, context);
        context.host.run_on_main([reply = std::move(reply), result = std::move(result)] { reply(result); });
    });
}

}  // namespace qor
