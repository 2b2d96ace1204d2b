// Values quoted into error texts, through the real dispatcher: a long value
// comes back as a short prefix, cut where a character starts.
#include <gtest/gtest.h>

#include <memory>

#include "recording_host.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Runs one command on a fresh host and a fresh Running and flattens the outcome to "ok <answer>"
// or "err <error>", so a single string comparison covers both success and refusal.
std::string answer_of(std::string_view command, const std::string& args) {
    RecordingHost host;
    auto answer = invoke_and_wait(host, std::make_shared<Running>(), command, args, std::chrono::seconds(30));
    return answer ? "ok " + *answer : "err " + answer.error();
}

// Repeats text count times; used to build a long run of two-byte characters.
std::string times(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

}  // namespace

TEST(QuotedValues, ALongValueComesBackAsAShortPrefix) {
    // 120 KiB, far above any quoting limit, so every case must show a cut.
    const std::size_t kLong = 120 * 1024;
    const std::string key(kLong, 'k');
    const std::string shifted = "a" + times("\xC3\xA9", kLong / 2);  // "é" two bytes each, the cut falls inside one
    const std::string folder = "/" + std::string(kLong, 'f');
    const std::string digits = "1" + std::string(kLong, '0');
    struct Case {
        const char* name;
        std::string command;
        std::string args;
        std::string answer;
    };
    // Quoted texts and numbers are cut to 64 bytes plus "...": 64 k's, or "1" and 63 zeros. In the
    // shifted case, "a" plus 31 two-byte characters makes 63 bytes, because keeping a 64th byte
    // would split a character. Folder paths are kept longer: "/" plus 255 f's.
    const Case cases[] = {
        {"a cheat key", "set_game_cheat",
         compact_json(Json{{"install", "/nowhere"}, {"saves", "install"}, {"key", key}, {"on", true}}),
         "err " + std::string(64, 'k') + "... is not a cheat"},
        {"a cheat key cut before a character", "set_game_cheat",
         compact_json(Json{{"install", "/nowhere"}, {"saves", "install"}, {"key", shifted}, {"on", true}}),
         "err a" + times("\xC3\xA9", 31) + "... is not a cheat"},
        {"a text where a flag belongs", "play", compact_json(Json{{"install", "/nowhere"}, {"mods", key}}),
         "err invalid args `mods` for command `play`: invalid type: string \"" + std::string(64, 'k') +
             "...\", expected a boolean"},
        {"a number where a flag belongs", "play", R"({"install":"/nowhere","mods":)" + digits + "}",
         "err invalid args `mods` for command `play`: invalid type: integer `1" + std::string(63, '0') +
             "...`, expected a boolean"},
        {"a text holding a NUL", "disk_space", R"({"path":"/nowhere\u0000)" + key + "\"}",
         "err invalid args `path` for command `disk_space`: invalid value: string \"/nowhere\\0" +
             std::string(54, 'k') + "...\", expected a string without NUL characters"},
        {"an unknown command", key, "{}", "err Command " + std::string(64, 'k') + "... not found"},
        {"a folder to uninstall", "uninstall",
         compact_json(Json{{"install", folder},
                           {"saves", "install"},
                           {"keepSaves", false},
                           {"keepShots", false},
                           {"keepMods", false},
                           {"launcher", false}}),
         "err /" + std::string(255, 'f') + "... doesn't look like a game folder this launcher made."},
        {"a folder to locate", "locate_game", compact_json(Json{{"path", folder}}),
         "err No Tamberlin 4 game found in '/" + std::string(255, 'f') + "...'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = answer_of(c.command, c.args);
        // The whole answer, not just its quoted value, must stay under 1024 bytes. With that size,
        // the substr in the next check compares the entire answer.
        EXPECT_LT(answer.size(), 1024u);
        EXPECT_EQ(answer.substr(0, 1024), c.answer);
    }
}
