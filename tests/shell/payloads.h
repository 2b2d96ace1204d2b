// Argument values that the bridge reads, for building calls in tests.
#pragma once

#include <string>

#include "shell/dispatcher.h"

namespace qor::testing {

// A JSON value that an argument of this type reads.
inline std::string valid_value(ArgType type) {
    switch (type) {
        case ArgType::Text:
        case ArgType::OptionalText: return "\"x\"";
        case ArgType::Bool:
        case ArgType::OptionalBool: return "true";
        case ArgType::OptionalList: return "[\"a\"]";
        case ArgType::StateRecord:
            return R"({"install":"/g","mode":"files","paths":{},"saves":"install","fsr":false,"dlss":false,)"
                   R"("freeUp":false,"desktop":false,"startMenu":false})";
        case ArgType::PlanRecord:
            return R"({"mode":"files","paths":{},"install":"/g","fsr":false,"dlss":false,"saves":"install"})";
        case ArgType::RequestRecord: return R"({"mode":"files","paths":{"base":"/b.nsp"}})";
        case ArgType::ReportFormRecord:
            return R"({"kind":"","often":"","text":"t","log":false,"save":false,"buildLog":false})";
    }
    return "null";
}

// An object giving every argument of the command a readable value.
inline std::string valid_payload(const Command& command) {
    std::string json = "{";
    for (const auto& arg : command.args) json += "\"" + std::string(arg.key) + "\":" + valid_value(arg.type) + ",";
    if (json.back() == ',') json.pop_back();
    return json + "}";
}

}  // namespace qor::testing
