// The payloads of the build events the page lives on while a build runs.
// Written straight to compact JSON: a builder may print a million lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_sink.h"

namespace qor::buildrun {

struct BuildStep {
    std::string id;
    std::string state;  // "start", "done", "failed" or the builder's own word
    bool operator==(const BuildStep&) const = default;
};

struct BuildProgress {
    std::string step;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string what;
    bool operator==(const BuildProgress&) const = default;
};

struct BuildFile {
    std::string kind;  // "count", "start", "done", "wait" or the builder's own word
    std::string key;
    std::uint64_t seconds = 0;
    std::string name;
    std::uint64_t n = 0;
    bool operator==(const BuildFile&) const = default;
};

struct BuildDone {
    bool ok = false;
    std::string message;  // empty on success; "cancelled" for a stopped build
};

// Compact JSON objects with the keys in the record's order.
std::string payload_json(const BuildStep& step);
std::string payload_json(const BuildProgress& progress);
std::string payload_json(const BuildFile& file);
std::string payload_json(const BuildDone& done);
// A JSON string, written as the launcher's JSON writer writes it.
std::string json_string(std::string_view text);

void emit_step(EventSink& events, const BuildStep& step);
void emit_progress(EventSink& events, const BuildProgress& progress);
void emit_file(EventSink& events, const BuildFile& file);
void emit_done(EventSink& events, const BuildDone& done);
void emit_log(EventSink& events, std::string_view text);

}  // namespace qor::buildrun
