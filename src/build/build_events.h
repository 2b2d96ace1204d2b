// The payloads of the build events the page lives on while a build runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/host.h"
#include "state/records/records.h"

namespace qor::build {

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

Json to_json(const BuildStep& step);
Json to_json(const BuildProgress& progress);
Json to_json(const BuildFile& file);
Json to_json(const BuildDone& done);

// Sends one event with its payload as compact JSON.
void emit_event(Host& host, const std::string& name, const Json& payload);

}  // namespace qor::build
