// The builder's progress protocol: each output line and the events it gives.
#include <gtest/gtest.h>

#include "buildrun/protocol.h"
#include "build_fixture.h"

using namespace qor;
using namespace qor::testing;

namespace {

// One row of the table: a label for the failure trace, one raw builder line, and every event
// expected from it in order. An empty events list means the line must give no event at all, not
// even a log line.
struct LineCase {
    const char* name;
    // A std::string rather than a const char*, so a line may hold bytes such as \x01 and its exact
    // length is kept.
    std::string line;
    std::vector<std::string> events;  // "name payload"; a log line is build-log with the whole line
};

// The expected event for a line that matches no prefix, taken from the fixture's log_event so the
// table never writes out the log payload format itself.
std::string as_log(const std::string& line) { return log_event(line); }

}  // namespace

// Each row runs on a fresh RecordingHost, so no event from an earlier row can reach a later one.
// The table shows the rules that decide a line's fate. A prefix counts only in its exact letter
// case and with its space after it. A malformed @steps line gives no event at all. A malformed
// @step or @progress line becomes a log line. Once "@file " matches, the line always becomes a
// build-file event.
TEST(Protocol, EachLineGivesItsEvent) {
    // The add-on step that a @steps array gains as its last element. It is written with its keys
    // already in byte order (id, label, parts, seconds), because the output sorts keys. For
    // example, the one-step row expects [step a, addon], and the empty-list row expects [addon]
    // alone.
    const std::string addon = R"({"id":"dlc","label":"Copying DLC","parts":{},"seconds":1})";
    // Some rows mark the limits of the number checks. 18446744073709551615 is 2^64-1 and is
    // accepted, while one more falls back to a log line. A single leading + is accepted and two
    // are not. In @file lines a field that isn't a number becomes 0: "soon" takes the seconds slot
    // and gives 0, and "many" gives n 0. A start line with only a key uses the key as its name.
    const LineCase cases[] = {
        // Step lists.
        {"one step gets the add-on step",
         R"(@steps [{"id":"a","label":"A","seconds":5,"parts":{}}])",
         {R"(build-steps [{"id":"a","label":"A","parts":{},"seconds":5},)" + addon + "]"}},
        {"keys come out in byte order, values unchanged",
         R"(@steps [{"seconds":2.5,"parts":{"b:x":[0,1,"t","u"],"a":[]},"label":"Ünï","id":"z"}])",
         {R"(build-steps [{"id":"z","label":"Ünï","parts":{"a":[],"b:x":[0,1,"t","u"]},"seconds":2.5},)" + addon +
          "]"}},
        {"an empty list", "@steps []", {"build-steps [" + addon + "]"}},
        {"an object is sent as it is", R"(@steps {"b":1,"a":2})", {R"(build-steps {"a":2,"b":1})"}},
        {"any other JSON value", "@steps  42 ", {"build-steps 42"}},
        {"not JSON: nothing at all", "@steps [{", {}},
        {"nothing after the prefix: nothing at all", "@steps ", {}},
        {"trailing text after the JSON", "@steps [] x", {}},
        {"nested too deep: nothing at all", "@steps " + std::string(200, '[') + std::string(200, ']'), {}},
        {"without its space: a log line", "@steps[]", {as_log("@steps[]")}},
        // Step states.
        {"id and state", "@step compile start", {step_event("compile", "start")}},
        {"the state keeps its spaces", "@step compile failed  badly ", {step_event("compile", "failed  badly ")}},
        {"a space and nothing after it", "@step compile ", {step_event("compile", "")}},
        {"an empty id", "@step  start", {step_event("", "start")}},
        {"no state: a log line", "@step compile", {as_log("@step compile")}},
        {"other letter case: a log line", "@STEP compile start", {as_log("@STEP compile start")}},
        // Progress.
        {"step, done, total, what",
         "@progress download 300 900 SDL3.zip",
         {R"(build-progress {"step":"download","done":300,"total":900,"what":"SDL3.zip"})"}},
        {"what keeps its spaces",
         "@progress compile 1 2 a b  c",
         {R"(build-progress {"step":"compile","done":1,"total":2,"what":"a b  c"})"}},
        {"no what", "@progress compile 1 2", {R"(build-progress {"step":"compile","done":1,"total":2,"what":""})"}},
        {"a plus sign and the largest number",
         "@progress s +7 18446744073709551615",
         {R"(build-progress {"step":"s","done":7,"total":18446744073709551615,"what":""})"}},
        {"no total: a log line", "@progress compile 1", {as_log("@progress compile 1")}},
        {"a negative done: a log line", "@progress compile -1 2", {as_log("@progress compile -1 2")}},
        {"an empty done: a log line", "@progress compile  2 x", {as_log("@progress compile  2 x")}},
        {"past 64 bits: a log line",
         "@progress s 1 18446744073709551616",
         {as_log("@progress s 1 18446744073709551616")}},
        {"a blank in a number: a log line", "@progress s 1 2x", {as_log("@progress s 1 2x")}},
        {"two plus signs: a log line", "@progress s ++1 2", {as_log("@progress s ++1 2")}},
        // Files.
        {"start with key, seconds and name",
         "@file start src/a.cpp 42 a.cpp",
         {R"(build-file {"kind":"start","key":"src/a.cpp","seconds":42,"name":"a.cpp","n":0})"}},
        {"start with only a key",
         "@file start src/a.cpp",
         {R"(build-file {"kind":"start","key":"src/a.cpp","seconds":0,"name":"src/a.cpp","n":0})"}},
        {"start with a trailing space: empty name",
         "@file start src/a.cpp 42 ",
         {R"(build-file {"kind":"start","key":"src/a.cpp","seconds":42,"name":"","n":0})"}},
        {"start with a word for seconds",
         "@file start k soon name with spaces",
         {R"(build-file {"kind":"start","key":"k","seconds":0,"name":"name with spaces","n":0})"}},
        {"count", "@file count 120", {R"(build-file {"kind":"count","key":"","seconds":0,"name":"","n":120})"}},
        {"count with a word",
         "@file count many",
         {R"(build-file {"kind":"count","key":"","seconds":0,"name":"","n":0})"}},
        {"wait without a number", "@file wait", {R"(build-file {"kind":"wait","key":"","seconds":0,"name":"","n":0})"}},
        {"done with a key",
         "@file done src/a.cpp",
         {R"(build-file {"kind":"done","key":"src/a.cpp","seconds":0,"name":"","n":0})"}},
        {"an unknown kind passes unchanged",
         "@file Start x 5 y",
         {R"(build-file {"kind":"Start","key":"x","seconds":0,"name":"","n":0})"}},
        {"nothing after the prefix", "@file ", {R"(build-file {"kind":"","key":"","seconds":0,"name":"","n":0})"}},
        {"two spaces give an empty kind",
         "@file  count 3",
         {R"(build-file {"kind":"","key":"count","seconds":0,"name":"","n":0})"}},
        // Everything else.
        {"an empty line", "", {as_log("")}},
        {"plain text", "Compiling 3 files", {as_log("Compiling 3 files")}},
        {"a prefix without its space", "@file", {as_log("@file")}},
        {"an unknown prefix", "@status ok", {as_log("@status ok")}},
        {"control characters are escaped", std::string("a\tb\x01", 4), {R"(build-log "a\tb\u0001")"}},
    };
    for (const LineCase& c : cases) {
        // Every row shares the one EXPECT below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        RecordingHost host;
        buildrun::handle_builder_line(host, c.line);
        std::vector<std::string> events;
        // Each event is flattened to the "name payload" form that the table's strings use.
        for (const auto& event : host.events()) events.push_back(event.name + " " + event.payload);
        // The whole vectors are compared, so an extra event, a missing event or a wrong order
        // fails the row as well as a wrong payload.
        EXPECT_EQ(events, c.events);
    }
}
