// The builder's progress protocol: what each line of its standard output
// means. Lines starting "@steps ", "@file ", "@step " and "@progress " carry
// events; every other line is a log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "buildrun/build_events.h"
#include "platform/window_sink.h"

namespace qor::buildrun {

// The step list, its objects' keys in ascending byte order as the page gets them.
struct StepList {
    nlohmann::json steps;
};
// A line for the log; it points into the line it was read from.
struct LogLine {
    std::string_view text;
};
// A step list that is not JSON: neither an event nor a log line.
struct DroppedLine {};

using ProtocolLine = std::variant<StepList, BuildStep, BuildProgress, BuildFile, LogLine, DroppedLine>;

// What one output line means; a LogLine refers to `line`.
ProtocolLine read_protocol_line(std::string_view line);

// A protocol number: an optional "+", then ASCII digits only, at most the
// largest unsigned 64-bit number.
std::optional<std::uint64_t> read_protocol_number(std::string_view text);

// The launcher's own last step, appended to a step list that is an array.
nlohmann::json addon_step();

// Sends the line's event, or logs it.
void handle_builder_line(EventSink& events, std::string_view line);

}  // namespace qor::buildrun
