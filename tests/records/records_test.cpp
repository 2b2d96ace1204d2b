// The record reader's rules, as the bridge and launcher.json use them.
#include <gtest/gtest.h>

#include "records/records.h"

using namespace qor;

namespace {

// The nine State keys that have no default, written without braces so cases can splice keys before
// or after them. Their "paths" order (exefs, romfs, other) differs from the written order.
const std::string kRequired =
    R"("install":"D:\\Games\\Q","mode":"folders","paths":{"exefs":"/e","romfs":"/r","other":"/o"},"saves":"appdata",)"
    R"("fsr":true,"dlss":false,"freeUp":true,"desktop":false,"startMenu":true)";

// Reads `json` with the named record's reader: its compact form, or "error: <text>".
std::string read_as(const std::string& record, const std::string& json) {
    // A text that is not JSON is reported with its own "parse error:" prefix, apart from a
    // reader's errors.
    auto value = parse_json(json);
    if (!value) return "parse error: " + value.error();
    // For records that are only checked for acceptance, success collapses to "ok" and failure to
    // "error: <text>".
    auto shown = [](auto read) -> std::string {
        if (!read) return "error: " + read.error();
        return "ok";
    };
    // State and Played are written back with to_json, so the expected text shows the defaults that
    // were filled in and the key order.
    if (record == "State") {
        auto read = read_state_json(*value);
        return read ? compact_json(to_json(*read)) : "error: " + read.error();
    }
    if (record == "Played") {
        auto read = read_played_json(*value);
        return read ? compact_json(to_json(*read)) : "error: " + read.error();
    }
    if (record == "Plan") {
        auto read = read_plan_json(*value);
        // Only `fresh` is shown, as std::to_string of a bool: 0 or 1.
        return read ? "ok fresh=" + std::to_string(read->fresh) : "error: " + read.error();
    }
    if (record == "Request") return shown(read_request_json(*value));
    if (record == "ReportForm") {
        auto read = read_report_form_json(*value);
        if (!read) return "error: " + read.error();
        // Optional fields that are absent or null are shown as "none".
        return "ok crashLog=" + read->crashLog.value_or("none") +
               " crashCode=" + (read->crashCode ? std::to_string(*read->crashCode) : "none");
    }
    return "no such record";
}

// The nine keys that have defaults, in record order, ending with the closing brace. Appended to
// kRequiredOut, they make a full written State.
const std::string kDefaults =
    R"("originalsOffered":false,"onPlay":"hide","mods":true,"showLog":false,"controlsHint":true,"cheats":true,)"
    R"("straightToGame":false,"disabledMods":[],"icon":null})";
// Matches kRequired except that "paths" is written in sorted key order: exefs, other, romfs.
const std::string kRequiredOut =
    R"({"install":"D:\\Games\\Q","mode":"folders","paths":{"exefs":"/e","other":"/o","romfs":"/r"},"saves":"appdata",)"
    R"("fsr":true,"dlss":false,"freeUp":true,"desktop":false,"startMenu":true,)";

// The six ReportForm keys that are required; crashLog and crashCode are optional.
const std::string kReport = R"("kind":"crash","often":"once","text":"t","log":true,"save":false,"buildLog":false)";

}  // namespace

// Each case names the record reader, the JSON text, and either the compact text written back or
// the exact error.
TEST(RecordReader, EdgeCases) {
    struct Case {
        const char* name;
        std::string record;
        std::string json;
        std::string expected;
    };
    // Object form: unknown keys are skipped even when repeated, but a known key given twice fails,
    // even if its first value was null. The first missing key is reported in record order, not in
    // text order. Key matching is case-sensitive, and only the optional icon takes null. Array
    // form: State takes 9 to 18 elements. Fewer than 9 gives "with 18 elements", and 19 gives
    // "fewer elements in array". "an icon" drops the last 5 characters, "null}", of kDefaults and
    // writes the path in their place. Plan takes at most 7 elements, and crashCode is bounded by
    // i32, with ±2^31 limits accepted.
    const std::vector<Case> cases{
        // State, object form
        {"only the required keys take the defaults", "State", "{" + kRequired + "}", kRequiredOut + kDefaults},
        {"unknown keys are skipped", "State", "{\"foo\":[1,{\"a\":null}]," + kRequired + ",\"foo\":2}",
         kRequiredOut + kDefaults},
        {"a duplicate key", "State", "{" + kRequired + ",\"install\":\"E:\"}", "error: duplicate field `install`"},
        {"a duplicate key whose first value was null", "State", "{" + kRequired + R"(,"icon":null,"icon":"a.png"})",
         "error: duplicate field `icon`"},
        {"the first missing key in record order", "State", R"({"startMenu":true,"saves":"install","mode":"files"})",
         "error: missing field `install`"},
        {"startMenu missing", "State",
         R"({"install":"a","mode":"files","paths":{},"saves":"install","fsr":true,"dlss":false,"freeUp":true,"desktop":false})",
         "error: missing field `startMenu`"},
        {"a null icon is none", "State", "{" + kRequired + ",\"icon\":null}", kRequiredOut + kDefaults},
        {"an icon", "State", "{" + kRequired + ",\"icon\":\"w/icon.png\"}",
         kRequiredOut + kDefaults.substr(0, kDefaults.size() - 5) + "\"w/icon.png\"}"},
        {"a null mods", "State", "{" + kRequired + ",\"mods\":null}", "error: invalid type: null, expected a boolean"},
        {"a null install", "State", R"({"install":null,"mode":"files"})",
         "error: invalid type: null, expected a string"},
        {"a number inside paths", "State", R"({"install":"a","mode":"m","paths":{"base":1}})",
         "error: invalid type: integer `1`, expected a string"},
        {"a number inside disabledMods", "State", "{" + kRequired + R"(,"disabledMods":["a",2]})",
         "error: invalid type: integer `2`, expected a string"},
        {"keys match exactly", "State", "{" + kRequired + R"(,"Mods":false,"ICON":"x"})", kRequiredOut + kDefaults},
        // State, array form
        {"nine elements", "State", R"(["a","files",{},"install",false,false,false,false,true])",
         R"({"install":"a","mode":"files","paths":{},"saves":"install","fsr":false,"dlss":false,"freeUp":false,"desktop":false,"startMenu":true,)" +
             kDefaults},
        {"eight elements", "State", R"(["a","files",{},"install",false,false,false,false])",
         "error: invalid length 8, expected struct State with 18 elements"},
        {"no elements", "State", "[]", "error: invalid length 0, expected struct State with 18 elements"},
        {"eighteen, the last null", "State",
         R"(["a","f",{},"s",true,true,true,true,true,true,"keep",false,true,false,false,true,["m"],null])",
         R"({"install":"a","mode":"f","paths":{},"saves":"s","fsr":true,"dlss":true,"freeUp":true,"desktop":true,"startMenu":true,"originalsOffered":true,"onPlay":"keep","mods":false,"showLog":true,"controlsHint":false,"cheats":false,"straightToGame":true,"disabledMods":["m"],"icon":null})"},
        {"nineteen elements", "State",
         R"(["a","f",{},"s",true,true,true,true,true,true,"keep",false,true,false,false,true,["m"],null,1])",
         "error: invalid length 19, expected fewer elements in array"},
        {"a wrong element", "State", R"(["a","files",{},"install",false,false,false,"no",true])",
         "error: invalid type: string \"no\", expected a boolean"},
        // State, other values
        {"a string", "State", R"("x")", "error: invalid type: string \"x\", expected struct State"},
        {"an integer", "State", "5", "error: invalid type: integer `5`, expected struct State"},
        {"a float", "State", "1.5", "error: invalid type: floating point `1.5`, expected struct State"},
        {"a boolean", "State", "true", "error: invalid type: boolean `true`, expected struct State"},
        {"null", "State", "null", "error: invalid type: null, expected struct State"},
        // The other records
        {"a plan without fresh", "Plan",
         R"({"mode":"files","paths":{},"install":"/g","fsr":false,"dlss":false,"saves":"install"})", "ok fresh=0"},
        {"a plan in array form with fresh", "Plan", R"(["files",{},"/g",false,false,"install",true])", "ok fresh=1"},
        {"a plan missing two keys", "Plan", R"({"mode":"files","paths":{},"fsr":false,"dlss":false})",
         "error: missing field `install`"},
        {"a plan of eight elements", "Plan", R"(["files",{},"/g",false,false,"install",true,1])",
         "error: invalid length 8, expected fewer elements in array"},
        {"a request as a list", "Request", R"(["files"])",
         "error: invalid length 1, expected struct Request with 2 elements"},
        {"a request with a list for paths", "Request", R"({"mode":"files","paths":[]})",
         "error: invalid type: sequence, expected a map"},
        {"crashCode at the top of i32", "ReportForm", "{" + kReport + R"(,"crashLog":"l.txt","crashCode":2147483647})",
         "ok crashLog=l.txt crashCode=2147483647"},
        {"crashCode at the bottom of i32", "ReportForm", "{" + kReport + R"(,"crashCode":-2147483648})",
         "ok crashLog=none crashCode=-2147483648"},
        {"crashCode above i32", "ReportForm", "{" + kReport + R"(,"crashCode":2147483648})",
         "error: invalid value: integer `2147483648`, expected i32"},
        {"crashCode below i32", "ReportForm", "{" + kReport + R"(,"crashCode":-2147483649})",
         "error: invalid value: integer `-2147483649`, expected i32"},
        {"crashCode far outside", "ReportForm", "{" + kReport + R"(,"crashCode":99999999999999999999999})",
         "error: invalid value: integer `99999999999999999999999`, expected i32"},
        {"crashCode a float", "ReportForm", "{" + kReport + R"(,"crashCode":1.5})",
         "error: invalid type: floating point `1.5`, expected i32"},
        {"crashCode a text", "ReportForm", "{" + kReport + R"(,"crashCode":"3"})",
         "error: invalid type: string \"3\", expected i32"},
        {"crashLog and crashCode null", "ReportForm", "{" + kReport + R"(,"crashLog":null,"crashCode":null})",
         "ok crashLog=none crashCode=none"},
        {"a report missing buildLog", "ReportForm", R"({"kind":"","often":"","text":"","log":true,"save":false})",
         "error: missing field `buildLog`"},
        {"played with lastPlayed missing", "Played", R"({"install":"/g","seconds":12})",
         R"({"install":"/g","lastPlayed":null,"seconds":12})"},
        {"played with lastPlayed null", "Played", R"({"seconds":0,"lastPlayed":null,"install":"/g"})",
         R"({"install":"/g","lastPlayed":null,"seconds":0})"},
        {"played as an array", "Played", R"(["/g",1700000000,3600])",
         R"({"install":"/g","lastPlayed":1700000000,"seconds":3600})"},
        {"played at the top of u64", "Played", R"({"install":"/g","seconds":18446744073709551615})",
         R"({"install":"/g","lastPlayed":null,"seconds":18446744073709551615})"},
        {"played with negative seconds", "Played", R"({"install":"/g","seconds":-1})",
         "error: invalid value: integer `-1`, expected u64"},
        {"played without seconds", "Played", R"({"install":"/g","lastPlayed":5})", "error: missing field `seconds`"},
        {"played with a duplicate", "Played", R"({"install":"/g","seconds":1,"seconds":2})",
         "error: duplicate field `seconds`"},
        {"a NUL in a path", "State", R"({"install":"/g\u0000/x",)" + kRequired.substr(kRequired.find("\"mode")) + "}",
         R"(error: invalid value: string "/g\0/x", expected a string without NUL characters)"},
        {"a NUL in a mod name", "State", "{" + kRequired + R"(,"disabledMods":["a","..\u0000"]})",
         R"(error: invalid value: string "..\0", expected a string without NUL characters)"},
        {"a NUL in a report's text and crash log", "ReportForm",
         "{" + kReport.substr(0, kReport.find(R"("text")")) +
             R"("text":"a\u0000b","log":true,"save":false,)"
             R"("buildLog":false,"crashLog":"\u0000\u0000"})",
         std::string("ok crashLog=\0\0 crashCode=none", 29)},
        {"a NUL in a path slot", "State",
         R"({"install":"/g","mode":"folders","paths":{"base":"\u0000"},"saves":"appdata","fsr":true,"dlss":false,)"
         R"("freeUp":true,"desktop":false,"startMenu":true})",
         R"(error: invalid value: string "\0", expected a string without NUL characters)"},
    };
    // Further rules in the table: seconds in Played takes the whole u64 range and refuses −1. NUL
    // characters are refused in State strings, including map values and list items, but ReportForm
    // keeps them. That expected string is built with length 29 ("ok crashLog=" is 12, two NULs, "
    // crashCode=none" is 15) so the NULs are not cut off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_as(c.record, c.json), c.expected);
    }
}

// parse_json refuses anything but exactly one JSON value: empty or blank text, trailing text, a
// byte-order mark, a trailing comma, a missing comma, single quotes, leading zeros, "1.", a lone
// '-', a lone surrogate escape, a raw tab in a string, a cut-off literal and unclosed brackets.
TEST(RecordReader, JsonTextThatIsNotOneValue) {
    for (const char* text : {"", " ", "{", "{} x", "\xEF\xBB\xBF{}", "{\"a\":1,}", "[1 2]", "{'a':1}", "01", "1.", "-",
                             "\"\\ud800\"", "\"tab\there\"", "nul", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})
        EXPECT_FALSE(parse_json(text)) << text;
    // Whitespace around tokens, exponents and an escaped surrogate pair are accepted.
    EXPECT_TRUE(parse_json(" {\"a\" : [1, -2.5e3, \"\\u00e9\\ud83d\\ude00\", true, null]}\n\t"));
}

// pretty_json indents by two spaces, writes ": " after keys and keeps record order. Empty maps and
// lists stay inline as {} and []. A default State gives these values.
TEST(RecordReader, WritersKeepKeyOrderAndTheTwoSpaceForm) {
    State state;
    state.install = "C:\\Games\\Tamberlin";
    state.mode = "files";
    state.saves = "install";
    EXPECT_EQ(pretty_json(to_json(state)),
              "{\n"
              "  \"install\": \"C:\\\\Games\\\\Tamberlin\",\n"
              "  \"mode\": \"files\",\n"
              "  \"paths\": {},\n"
              "  \"saves\": \"install\",\n"
              "  \"fsr\": false,\n"
              "  \"dlss\": false,\n"
              "  \"freeUp\": false,\n"
              "  \"desktop\": false,\n"
              "  \"startMenu\": false,\n"
              "  \"originalsOffered\": false,\n"
              "  \"onPlay\": \"hide\",\n"
              "  \"mods\": true,\n"
              "  \"showLog\": false,\n"
              "  \"controlsHint\": true,\n"
              "  \"cheats\": true,\n"
              "  \"straightToGame\": false,\n"
              "  \"disabledMods\": [],\n"
              "  \"icon\": null\n"
              "}");
    state.paths["base"] = "b\xFFz";  // invalid UTF-8 never breaks the writer
    state.disabledMods = {"x"};
    const std::string compact = compact_json(to_json(state));
    // The 0xFF byte is written as U+FFFD, the bytes EF BF BD.
    EXPECT_NE(compact.find(R"("paths":{"base":"b)"
                           "\xEF\xBF\xBD"
                           R"(z"})"),
              std::string::npos)
        << compact;
    EXPECT_NE(compact.find(R"("disabledMods":["x"],"icon":null})"), std::string::npos) << compact;
    // The pretty form reads back through the State reader.
    auto back = read_state_json(parse_json(pretty_json(to_json(state))).value());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->install, state.install);
}
