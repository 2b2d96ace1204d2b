/*
 * Turns each line the builder prints into one protocol value and sends it to the sink.
 * read_protocol_line chooses a parser from the line's prefix and returns a variant.
 * handle_builder_line visits that variant and calls the matching emit or log function. A step list
 * passes a cheap nesting scan before it is parsed as JSON, and the launcher's own add-on step is
 * appended when it is an array. Step and progress lines that lack their fields fall back to log
 * lines that point into the original line.
 */
#include "buildrun/protocol.h"

#include <array>

#include "buildrun/build_log.h"
#include "platform/text.h"

namespace qor::buildrun {

namespace {

// Nesting deeper than this is refused as the JSON reader the builder's
// format was made for refuses it; it also keeps the writer's recursion short.
constexpr size_t kMaxJsonDepth = 128;

// The text split at single spaces into at most N fields, the last taking
// the rest; fields past the text's end are absent.
template <size_t N>
std::array<std::optional<std::string_view>, N> split_fields(std::string_view text) {
    std::array<std::optional<std::string_view>, N> fields;
    for (size_t i = 0; i < N; ++i) {
        // Only the last field is never split: with N=4, "a b c d e" gives a, b, c and "d e", while
        // "a" gives "a" and three absent fields.
        size_t space = i + 1 < N ? text.find(' ') : std::string_view::npos;
        fields[i] = text.substr(0, space);
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return fields;
}

// Counts brackets outside JSON strings without parsing. A backslash in a string skips the next
// character, so \" does not end the string. A closing bracket at depth 0 is ignored. The scan
// stops at the first opener that passes the limit: with limit 128, the 129th nested opener returns
// true.
bool nested_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return false;
}

ProtocolLine steps_line(std::string_view rest) {
    if (nested_deeper_than(rest, kMaxJsonDepth)) return DroppedLine{};
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    nlohmann::json steps = nlohmann::json::parse(rest, nullptr, false);
    if (steps.is_discarded()) return DroppedLine{};
    // Only an array gets the add-on step; an object or scalar is passed on unchanged.
    if (steps.is_array()) steps.push_back(addon_step());
    return StepList{std::move(steps)};
}

BuildFile file_line(std::string_view rest) {
    auto [kind, f2, f3, f4] = split_fields<4>(rest);
    // The first field is always present, because split_fields fills it even for empty text.
    BuildFile file{std::string(*kind), "", 0, "", 0};
    auto number = [](std::optional<std::string_view> field) {
        // A missing or unreadable number becomes 0.
        return field ? read_protocol_number(*field).value_or(0) : 0;
    };
    if (*kind == "wait" || *kind == "count") {
        file.n = number(f2);
    } else if (*kind == "start") {
        file.key = f2.value_or("");
        file.seconds = number(f3);
        // The name is the rest of the line, spaces included, and it defaults to the key.
        file.name = f4.value_or(file.key);
    } else {
        file.key = f2.value_or("");
    }
    return file;
}

ProtocolLine step_line(std::string_view line, std::string_view rest) {
    size_t space = rest.find(' ');
    // A step with no space after its id cannot be split into id and text, so the whole line is
    // logged.
    if (space == std::string_view::npos) return LogLine{line};
    return BuildStep{std::string(rest.substr(0, space)), std::string(rest.substr(space + 1))};
}

ProtocolLine progress_line(std::string_view line, std::string_view rest) {
    auto [step, done_text, total_text, what] = split_fields<4>(rest);
    auto done = done_text ? read_protocol_number(*done_text) : std::nullopt;
    auto total = total_text ? read_protocol_number(*total_text) : std::nullopt;
    // If either count is missing or not a number, the whole line is logged instead.
    if (!done || !total) return LogLine{line};
    return BuildProgress{std::string(*step), *done, *total, std::string(what.value_or(""))};
}

}  // namespace

std::optional<std::uint64_t> read_protocol_number(std::string_view text) {
    return platform::read_number<std::uint64_t>(text);
}

nlohmann::json addon_step() {
    return nlohmann::json{{"id", "dlc"}, {"label", "Copying DLC"}, {"parts", nlohmann::json::object()}, {"seconds", 1}};
}

ProtocolLine read_protocol_line(std::string_view line) {
    if (line.starts_with("@steps ")) return steps_line(line.substr(7));
    if (line.starts_with("@file ")) return file_line(line.substr(6));
    if (line.starts_with("@step ")) return step_line(line, line.substr(6));
    if (line.starts_with("@progress ")) return progress_line(line, line.substr(10));
    return LogLine{line};
}

void handle_builder_line(EventSink& events, std::string_view line) {
    struct Send {
        EventSink& events;
        void operator()(const StepList& list) const {
            // Compact output; the replace handler swaps invalid UTF-8 in strings instead of
            // throwing.
            events.emit("build-steps", list.steps.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        void operator()(const BuildStep& step) const { emit_step(events, step); }
        void operator()(const BuildProgress& progress) const { emit_progress(events, progress); }
        void operator()(const BuildFile& file) const { emit_file(events, file); }
        void operator()(const LogLine& log) const { log_line(events, log.text); }
        void operator()(const DroppedLine&) const {}
    };
    // A LogLine's view points into `line`, which outlives this visit.
    std::visit(Send{events}, read_protocol_line(line));
}

}  // namespace qor::buildrun
