// The install facts and the DLC keys through the real dispatcher, with the
// fake game answering "--version" and "--mod-clashes".
#include <gtest/gtest.h>

#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Sends install_info through the dispatcher and parses the answer; on an error the failure is
// recorded and an empty Json returned, so the checks that follow fail instead of crashing.
Json install_info(const fs::path& install) {
    auto answer = invoke("install_info", Json{{"install", install.string()}}.dump());
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? Json::parse(*answer) : Json();
}

}  // namespace

TEST(InstallInfoCommand, TheGameIsAskedForClashesOnlyAfterZarore110) {
    struct Case {
        const char* version;
        bool asked;
    };
    // Only 1.1.1 and 1.2.0 lead to asking the game; 1.1.0 itself, a 2.0.0-dev build, a version
    // under another name and no version do not.
    const Case cases[] = {
        {"QOR Zarore 1.1.0", false},     {"QOR Zarore 1.1.1", true}, {"QOR Zarore 1.2.0", true},
        {"QOR Zarore 2.0.0-dev", false}, {"QOR 2.0.0", false},       {"none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Sandbox sandbox;
        const fs::path install = sandbox / "install";
        // Both mods hold data/x.bin, so scanning the install alone already finds an A–B overlap.
        write_file(install / "mods" / "A" / "romfs" / "data" / "x.bin", "a");
        write_file(install / "mods" / "B" / "romfs" / "data" / "x.bin", "b");
        // The fake game gets its version and two tab-separated clash lines, reporting C and B
        // against A on data/y.bin.
        place_game(install, "work/build",
                   std::string("version=") + c.version +
                       "\nclash=clash\\tdata/y.bin\\tC\\tA\nclash=clash\\tdata/y.bin\\tB\\tA\n");

        Json info = install_info(install);
        // The "none" case makes the fake game give no version, so an empty string is expected.
        EXPECT_EQ(info["version"], std::string(c.version) == "none" ? "" : c.version);
        EXPECT_EQ(info["mods"], Json::array({"A", "B"}));
        // When the game is asked, its clash with C joins the A–B overlap into one group of three;
        // otherwise only the overlap found on disk appears.
        EXPECT_EQ(info["modOverlaps"].dump(),
                  c.asked ? R"([{"mods":["A","B","C"],"ok":[]}])" : R"([{"mods":["A","B"],"ok":[]}])");
    }
}

TEST(InstallInfoCommand, PlayTimeComesFromPlayJsonOfThisInstall) {
    Sandbox sandbox;
    const fs::path install = sandbox / "install";
    place_game(install);
    const std::string played = R"({"install":")" + install.string() + R"(","lastPlayed":1700000000,"seconds":5400})";
    write_file(sandbox.data_dir() / "play.json", played);
    Json info = install_info(install);
    EXPECT_EQ(info["lastPlayed"], 1700000000);
    EXPECT_EQ(info["playSecs"], 5400);
    EXPECT_EQ(info["version"], "QOR Zarore 1.2.0");

    // A play record for another install is ignored: lastPlayed becomes null and playSecs 0.
    write_file(sandbox.data_dir() / "play.json", R"({"install":"/another","lastPlayed":1700000000,"seconds":5400})");
    info = install_info(install);
    EXPECT_EQ(info["lastPlayed"], nullptr);
    EXPECT_EQ(info["playSecs"], 0);
}

TEST(SetDlcKeysCommand, TheKeysFolderIsRecordedBeforeTheUnpackIsJudged) {
    Sandbox sandbox;
    const fs::path install = sandbox / "install";
    place_game(install);
    // The config starts with CRLF line endings and keys_dir before [tools], so any rewrite shows
    // in both.
    write_file(install / "config.toml", "# Written by the QOR Zarore launcher\r\nkeys_dir = 'old'\r\n[tools]\r\n");
    write_file(sandbox / "keys" / "prod.keys", "keys");
    fs::create_directories(sandbox / "empty");
    auto set_keys = [&](const fs::path& path) {
        return answer_text(invoke("set_dlc_keys", Json{{"install", install.string()}, {"path", path.string()}}.dump()));
    };

    // A folder without prod.keys is refused before anything is written, so the config stays byte
    // for byte, CRLF endings included.
    EXPECT_EQ(set_keys(sandbox / "empty"), "err No prod.keys found in that folder.");
    EXPECT_EQ(read_file(install / "config.toml"),
              "# Written by the QOR Zarore launcher\r\nkeys_dir = 'old'\r\n[tools]\r\n");

    // The keys unpack nothing, yet the keys folder was already recorded: the config now has LF
    // endings and keys_dir under [tools], naming the folder rather than the chosen file.
    EXPECT_EQ(set_keys(sandbox / "keys" / "prod.keys"),
              "err Couldn't unpack the 4++ Upgrade Pack with that prod.keys file.");
    EXPECT_EQ(read_file(install / "config.toml"),
              "# Written by the QOR Zarore launcher\n[tools]\nkeys_dir = '" + (sandbox / "keys").string() + "'\n");

    // Creating the unpacked folder by hand stands in for a successful unpack, so the third call
    // returns the facts.
    fs::create_directories(install / "data" / "dlc-romfs" / "100");
    auto answer = set_keys(sandbox / "keys");
    ASSERT_TRUE(answer.starts_with("{\"version\":\"QOR Zarore 1.2.0\",")) << answer;
}

TEST(SetDlcKeysCommand, LinesInAnotherEncodingStayByteForByte) {
    Sandbox sandbox;
    const fs::path install = sandbox / "install";
    place_game(install);
    fs::create_directories(install / "data" / "dlc-romfs" / "100");
    write_file(sandbox / "keys" / "prod.keys", "keys");
    const std::string header = "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n";
    // Bytes that are not UTF-8 sit in a path and a comment; the rewrite must copy these lines
    // unchanged and replace only keys_dir.
    const std::string latin1 = "[input]\nbase_nsp = '/dumps/caf\xE9.nsp'\n# \xA9 \xFF\n[tools]\n";
    write_file(install / "config.toml", header + latin1 + "keys_dir = 'old'\n");

    auto answer = answer_text(
        invoke("set_dlc_keys", Json{{"install", install.string()}, {"path", (sandbox / "keys").string()}}.dump()));
    EXPECT_TRUE(answer.starts_with("{\"version\":\"QOR Zarore 1.2.0\",")) << answer;
    EXPECT_EQ(read_file(install / "config.toml"),
              header + latin1 + "keys_dir = '" + (sandbox / "keys").string() + "'\n");
}
