/*
 * Converts the launcher's records between JSON and structs. Each read_*_json function keeps a
 * table, built on its first call, whose rows each tie a JSON key and a flag to a struct member and
 * the reader for its value, and hands that table to read_record for the struct or an error. Only
 * State and Played have writers here, so only they can be written back out. The two dump helpers
 * turn any Json into one-line text or two-space indented text.
 */
#include "records/records.h"

namespace qor {

// A State built without reading anything starts its onPlay from this value, so it holds "hide".
std::string default_on_play() { return "hide"; }

Result<State> read_state_json(const JsonValue& v) {
    // A function-local static, so the table is built on the first call and reused by every later
    // call. Every key read here is also written by to_json(const State&), in the same order.
    static const std::vector<Field<State>> fields{
        field("install", true, &State::install, read_text),
        field("mode", true, &State::mode, read_text),
        field("paths", true, &State::paths, read_text_map),
        field("saves", true, &State::saves, read_text),
        field("fsr", true, &State::fsr, read_bool),
        field("dlss", true, &State::dlss, read_bool),
        field("freeUp", true, &State::freeUp, read_bool),
        field("desktop", true, &State::desktop, read_bool),
        field("startMenu", true, &State::startMenu, read_bool),
        field("originalsOffered", false, &State::originalsOffered, read_bool),
        field("onPlay", false, &State::onPlay, read_text),
        field("mods", false, &State::mods, read_bool),
        field("showLog", false, &State::showLog, read_bool),
        field("controlsHint", false, &State::controlsHint, read_bool),
        field("cheats", false, &State::cheats, read_bool),
        field("straightToGame", false, &State::straightToGame, read_bool),
        field("disabledMods", false, &State::disabledMods, read_text_list),
        field("icon", false, &State::icon, read_optional_text),
    };
    return read_record(v, "State", fields);
}

Result<Plan> read_plan_json(const JsonValue& v) {
    static const std::vector<Field<Plan>> fields{
        field("mode", true, &Plan::mode, read_text),       field("paths", true, &Plan::paths, read_text_map),
        field("install", true, &Plan::install, read_text), field("fsr", true, &Plan::fsr, read_bool),
        field("dlss", true, &Plan::dlss, read_bool),       field("saves", true, &Plan::saves, read_text),
        field("fresh", false, &Plan::fresh, read_bool),
    };
    return read_record(v, "Plan", fields);
}

Result<Request> read_request_json(const JsonValue& v) {
    static const std::vector<Field<Request>> fields{
        field("mode", true, &Request::mode, read_text),
        field("paths", true, &Request::paths, read_text_map),
    };
    return read_record(v, "Request", fields);
}

Result<ReportForm> read_report_form_json(const JsonValue& v) {
    // text and crashLog go through the free-text readers, while kind and often use read_text.
    // crashCode lands in a 32-bit signed member.
    static const std::vector<Field<ReportForm>> fields{
        field("kind", true, &ReportForm::kind, read_text),
        field("often", true, &ReportForm::often, read_text),
        field("text", true, &ReportForm::text, read_free_text),
        field("log", true, &ReportForm::log, read_bool),
        field("save", true, &ReportForm::save, read_bool),
        field("buildLog", true, &ReportForm::buildLog, read_bool),
        field("crashLog", false, &ReportForm::crashLog, read_optional_free_text),
        field("crashCode", false, &ReportForm::crashCode, read_optional_i32),
    };
    return read_record(v, "ReportForm", fields);
}

Result<Played> read_played_json(const JsonValue& v) {
    // lastPlayed goes through the optional reader into an optional member, and to_json(const
    // Played&) writes it back as null when it is empty.
    static const std::vector<Field<Played>> fields{
        field("install", true, &Played::install, read_text),
        field("lastPlayed", false, &Played::lastPlayed, read_optional_u64),
        field("seconds", true, &Played::seconds, read_u64),
    };
    return read_record(v, "Played", fields);
}

Json to_json(const State& s) {
    Json paths = Json::object();
    // SlotPaths is a std::map, so the slots come out sorted by name whatever order they were
    // stored in: "update" and "base" are written as "base", then "update".
    for (const auto& [slot, path] : s.paths) paths[slot] = path;
    // Json is ordered_json, so the keys keep this order in the written text. An empty icon is
    // written as null rather than left out.
    return Json{
        {"install", s.install},
        {"mode", s.mode},
        {"paths", paths},
        {"saves", s.saves},
        {"fsr", s.fsr},
        {"dlss", s.dlss},
        {"freeUp", s.freeUp},
        {"desktop", s.desktop},
        {"startMenu", s.startMenu},
        {"originalsOffered", s.originalsOffered},
        {"onPlay", s.onPlay},
        {"mods", s.mods},
        {"showLog", s.showLog},
        {"controlsHint", s.controlsHint},
        {"cheats", s.cheats},
        {"straightToGame", s.straightToGame},
        {"disabledMods", s.disabledMods},
        {"icon", s.icon ? Json(*s.icon) : Json(nullptr)},
    };
}

Json to_json(const Played& p) {
    return Json{
        {"install", p.install},
        {"lastPlayed", p.lastPlayed ? Json(*p.lastPlayed) : Json(nullptr)},
        {"seconds", p.seconds},
    };
}

// Indent -1 puts everything on one line, and ensure_ascii false keeps non-ASCII characters as
// UTF-8. The replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace qor
