// The records that cross the command bridge and the launcher's files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "records/record_reader.h"

namespace qor {

using Json = nlohmann::ordered_json;
// Setup slot ("base", "update", "keys", "dlc", "exefs", "romfs") to path.
using SlotPaths = std::map<std::string, std::string>;

// The default of `onPlay`, shared with the play command.
std::string default_on_play();

// The launcher's remembered install and the player's choices for it.
struct State {
    std::string install;
    std::string mode;
    SlotPaths paths;
    std::string saves;
    bool fsr = false;
    bool dlss = false;
    bool freeUp = false;
    bool desktop = false;
    bool startMenu = false;
    bool originalsOffered = false;
    std::string onPlay = default_on_play();
    bool mods = true;
    bool showLog = false;
    bool controlsHint = true;
    bool cheats = true;
    bool straightToGame = false;
    std::vector<std::string> disabledMods;
    std::optional<std::string> icon;

    bool operator==(const State&) const = default;
};

// One build's request from the page.
struct Plan {
    std::string mode;
    SlotPaths paths;
    std::string install;
    bool fsr = false;
    bool dlss = false;
    std::string saves;
    bool fresh = false;
};

// The dump to check.
struct Request {
    std::string mode;
    SlotPaths paths;
};

// A bug report's answers.
struct ReportForm {
    std::string kind;
    std::string often;
    std::string text;
    bool log = false;
    bool save = false;
    bool buildLog = false;
    std::optional<std::string> crashLog;
    std::optional<std::int32_t> crashCode;
};

// The play time of the install played last.
struct Played {
    std::string install;
    std::optional<std::uint64_t> lastPlayed;
    std::uint64_t seconds = 0;

    bool operator==(const Played&) const = default;
};

Result<State> read_state_json(const JsonValue& v);
Result<Plan> read_plan_json(const JsonValue& v);
Result<Request> read_request_json(const JsonValue& v);
Result<ReportForm> read_report_form_json(const JsonValue& v);
Result<Played> read_played_json(const JsonValue& v);

Json to_json(const State& s);
Json to_json(const Played& p);

// Compact JSON (the bridge) and the two-space pretty form (files), both
// with invalid UTF-8 replaced and no line break at the end.
std::string compact_json(const Json& value);
std::string pretty_json(const Json& value);

}  // namespace qor
