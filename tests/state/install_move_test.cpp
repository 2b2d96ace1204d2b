// The path respelling of the install-folder move, on values.
#include <gtest/gtest.h>

#include "state/install_move.h"
#include "state/toml_file.h"

namespace qor::testing {
namespace {

// The install is a Windows path with a blank, passed as both old and new, so results show only the
// respelling.
const std::string I = "C:\\Games\\QOR Zarore";

// Only the install itself, or the install followed by a separator, matches. The match is
// case-sensitive, so the other-case spelling and the longer "ZaroreOld" name give nullopt. In the
// tail, runs of either separator become one '/' and a closing run is dropped. A lone separator
// after the install still gives "/".
TEST(RewritePath, BelowTheInstallOnly) {
    struct Case {
        std::string name;
        std::string value;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the install itself", I, I},
        {"icon below", I + "\\work\\icon\\icon.png", I + "/work/icon/icon.png"},
        {"doubled separators and a closing one", I + "\\\\data\\", I + "/data"},
        {"one separator only", I + "\\", I + "/"},
        {"forward and doubled", I + "//a///b//", I + "/a/b"},
        {"another folder", "D:\\Dumps\\dlc", std::nullopt},
        {"a longer name", "C:\\Games\\QOR ZaroreOld\\x", std::nullopt},
        {"other letter case", "c:\\games\\qor zarore\\x", std::nullopt},
        {"a word", "files", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state::rewrite_path(c.value, I, I), c.expected);
    }
    // With a different old and new, the prefix is replaced and the backslash in the tail becomes
    // '/': "/old/x\\y" gives "/new/x/y".
    EXPECT_EQ(state::rewrite_path("/old/x\\y", "/old", "/new"), "/new/x/y");
}

// Strings are rewritten at any depth of objects and arrays, including an array nested in an array.
// Object keys that hold the install, and numbers, booleans and null, stay as they are.
TEST(RewritePath, EveryStringOfAJsonValueButNoKey) {
    auto value = nlohmann::json::parse(R"({
        "install": "C:\\Games\\QOR Zarore",
        "paths": {"dlc": "D:\\dlc", "C:\\Games\\QOR Zarore\\k": "C:\\Games\\QOR Zarore\\data\\exefs\\"},
        "list": [["C:\\Games\\QOR Zarore\\\\x"], 1, true, null, 2.5],
        "icon": "C:\\Games\\QOR Zarore\\work\\icon\\icon.png"
    })");
    state::rewrite_json_paths(value, I, I);
    EXPECT_EQ(value, nlohmann::json::parse(R"({
        "install": "C:\\Games\\QOR Zarore",
        "paths": {"dlc": "D:\\dlc", "C:\\Games\\QOR Zarore\\k": "C:\\Games\\QOR Zarore/data/exefs"},
        "list": [["C:\\Games\\QOR Zarore/x"], 1, true, null, 2.5],
        "icon": "C:\\Games\\QOR Zarore/work/icon/icon.png"
    })"));
}

// The TOML walk reaches top-level values, tables, arrays of tables and arrays inside them. A
// quoted key that holds the install is not changed, nor are integers or strings that do not match.
TEST(RewritePath, EveryStringOfATomlDocumentButNoKey) {
    auto config = state::parse_toml_text(
        "top = 'C:\\Games\\QOR Zarore\\a'\n"
        "[input]\n'C:\\Games\\QOR Zarore\\k' = 'C:\\Games\\QOR Zarore\\\\data\\romfs\\'\nn = 3\n"
        "[[runs]]\nargs = ['C:\\Games\\QOR Zarore\\b', 'x', 5]\n");
    ASSERT_TRUE(config);
    state::rewrite_toml_paths(*config, I, I);
    EXPECT_EQ((*config)["top"].value<std::string>(), I + "/a");
    EXPECT_EQ((*config)["input"][I + "\\k"].value<std::string>(), I + "/data/romfs");
    EXPECT_EQ((*config)["input"]["n"].value<int>(), 3);
    EXPECT_EQ((*config)["runs"][0]["args"][0].value<std::string>(), I + "/b");
    EXPECT_EQ((*config)["runs"][0]["args"][1].value<std::string>(), "x");
}

}  // namespace
}  // namespace qor::testing
