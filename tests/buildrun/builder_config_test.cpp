// config.toml byte for byte, the TOML form of its values, the builder's
// options, and rewriting the key folder.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "buildrun/builder_config.h"
#include "buildrun/builder_run.h"
#include "buildrun/dlc_refresh.h"
#include "build_fixture.h"

using namespace qor;
using namespace qor::buildrun;
using namespace qor::testing;

namespace {

// The two lines every config.toml starts with; up_to_tools and the cases build on it.
const std::string kHead = "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n[input]\n";

// Every plan made here has install "/games/qor" and saves "appdata". The install passed to
// config_toml_text is separate from the plan's install and is what the folders in the text come
// from.
Plan plan_of(std::string mode, SlotPaths paths, bool fsr = true, bool dlss = true, bool fresh = false) {
    return Plan{std::move(mode), std::move(paths), "/games/qor", fsr, dlss, "appdata", fresh};
}

}  // namespace

// config.toml of an install up to its [tools] line, without base_nsp and update_nsp.
std::string up_to_tools(const std::string& install) {
    // The sections come in the order input, output, tools. base_nsp and update_nsp, when present,
    // sit between romfs_dir and dlc_dir, as the first ByteForByte case shows.
    return kHead + "exefs_dir = '" + install + "/data/exefs'\nromfs_dir = '" + install + "/data/romfs'\ndlc_dir = '" +
           install + "/data/dlc'\n[output]\nwork_dir = '" + install + "/work'\n[tools]\n";
}

// With a builder folder, cc points into the install's builder toolchain, and glslang and
// hactool_exe point into the builder folder's tools. Without one, only cc and hactool_exe from
// config.local.toml's `[tools]` are taken. An empty value, an unknown key or an `[input]` table
// there adds nothing, and a local file that is not TOML, or whose tools is no table, adds no tool
// lines. keys_dir, when given, always comes last.
TEST(ConfigToml, ByteForByte) {
    TempDir dir;
    const fs::path game_code = dir / "game code";
    const std::string bundled_tools = "glslang = '/b/tools/glslang.exe'\nhactool_exe = '/b/tools/hactool.exe'\n";
    struct Case {
        const char* name;
        Plan plan;
        std::string install;
        std::optional<fs::path> builder;
        std::optional<std::string> local_config;
        std::string text;
    };
    const Case cases[] = {
        {"files mode with the builder folder",
         plan_of("files", {{"base", "/dumps/base.nsp"},
                           {"update", "/dumps/update 2.2.0.nsp"},
                           {"keys", "/keys"},
                           {"dlc", "/dumps/dlc"}}),
         "/games/qor", fs::path("/opt/qor/builder"), std::nullopt,
         kHead + "exefs_dir = '/games/qor/data/exefs'\n"
                 "romfs_dir = '/games/qor/data/romfs'\n"
                 "base_nsp = '/dumps/base.nsp'\n"
                 "update_nsp = '/dumps/update 2.2.0.nsp'\n"
                 "dlc_dir = '/games/qor/data/dlc'\n"
                 "[output]\n"
                 "work_dir = '/games/qor/work'\n"
                 "[tools]\n"
                 "cc = '/games/qor/builder/toolchain/llvm-mingw/bin/clang.exe'\n"
                 "glslang = '/opt/qor/builder/tools/glslang.exe'\n"
                 "hactool_exe = '/opt/qor/builder/tools/hactool.exe'\n"
                 "keys_dir = '/keys'\n"},
        {"folders mode, empty and missing paths, an install ending in a separator",
         plan_of("folders", {{"base", ""}, {"exefs", "/x/exefs"}, {"romfs", "/x/romfs"}}), "/games/", fs::path("/b"),
         std::nullopt,
         up_to_tools("/games") + "cc = '/games/builder/toolchain/llvm-mingw/bin/clang.exe'\n" + bundled_tools},
        {"without the builder folder and without config.local.toml", plan_of("files", {{"keys", "C:\\Keys"}}),
         "/games/qor", std::nullopt, std::nullopt, up_to_tools("/games/qor") + "keys_dir = 'C:\\Keys'\n"},
        {"without the builder folder, tools from config.local.toml", plan_of("folders", {}), "/games/qor", std::nullopt,
         "[tools]\nhactool_exe = \"/usr/bin/hactool\"\nglslang = ''\ncc = \"/usr/bin/clang\"\nother = \"x\"\n"
         "[input]\nbase_nsp = 'ignored'\n",
         up_to_tools("/games/qor") + "cc = '/usr/bin/clang'\nhactool_exe = '/usr/bin/hactool'\n"},
        {"a config.local.toml that is not TOML", plan_of("files", {}), "/g", std::nullopt, "[tools\ncc = 'x'\n",
         up_to_tools("/g")},
        {"a config.local.toml whose tools is not a table", plan_of("files", {}), "/g", std::nullopt, "tools = 'cc'\n",
         up_to_tools("/g")},
        {"the builder folder wins over config.local.toml", plan_of("files", {}), "/g", fs::path("/b"),
         "[tools]\ncc = '/usr/bin/clang'\n",
         up_to_tools("/g") + "cc = '/g/builder/toolchain/llvm-mingw/bin/clang.exe'\n" + bundled_tools},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so that a local config from an earlier case does not carry
        // over. Removing a missing file is no error.
        fs::remove(game_code / "config.local.toml");
        if (c.local_config) write_file(game_code / "config.local.toml", *c.local_config);
        EXPECT_EQ(config_toml_text(c.plan, c.install, c.builder, game_code), c.text);
    }
}

// The fixture has a builder folder, so the bundled tools are written. In folders mode only the
// update and keys paths show in the file.
TEST(ConfigToml, TheBuildWritesItIntoTheInstall) {
    BuildFixture f;
    f.build(f.plan({{"mode", "folders"}, {"paths", {{"update", "/d/u.nsp"}, {"keys", "/d/keys"}}}}));
    const std::string install = f.install().string(), builder = f.builder().string();
    std::string expected =
        up_to_tools(install) + "cc = '" + install + "/builder/toolchain/llvm-mingw/bin/clang.exe'\nglslang = '" +
        builder + "/tools/glslang.exe'\nhactool_exe = '" + builder + "/tools/hactool.exe'\nkeys_dir = '/d/keys'\n";
    // update_nsp goes just before dlc_dir, the same place it has in the first ByteForByte case.
    expected.insert(expected.find("dlc_dir"), "update_nsp = '/d/u.nsp'\n");
    EXPECT_EQ(read_file(f.install() / "config.toml"), expected);
}

TEST(TomlQuote, ReadsBackAsTheSameText) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Games\QOR Zarore\data/exefs)", R"('C:\Games\QOR Zarore\data/exefs')"},
        {"/home/me/Games/QOR", "'/home/me/Games/QOR'"},
        {"", "''"},
        {"it's", R"("it's")"},
        {"tab\there", "'tab\there'"},
        {"Ünïcødé 游戏", "'Ünïcødé 游戏'"},
        {"two\nlines", R"("two\nlines")"},
        {"\nleading line break", R"("\nleading line break")"},
        {"it's\\ \"quoted\"", R"("it's\\ \"quoted\"")"},
        {"a\x01"
         "b\x7f",
         R"("a\u0001b\u007F")"},
        {"'''", R"("'''")"},
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(toml_quote(text), quoted);
        auto table = toml::parse("v = " + toml_quote(text));
        EXPECT_EQ(table["v"].value<std::string>().value_or("<not a string>"), text);
    }
}

// mode and saves always come first. Only the exact mode "folders" adds `--exefs` and `--romfs`,
// each even when empty. bundled adds `--toolchain` under the plan's install, fresh_files adds
// `--fresh-files`, and fsr or dlss false adds `--no-fsr` or `--no-dlss`.
TEST(BuilderOptions, FromThePlan) {
    struct Case {
        const char* name;
        Plan plan;
        bool bundled;
        bool fresh_files;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"files, everything wanted",
         plan_of("files", {{"exefs", "/e"}}),
         false,
         false,
         {"--mode", "files", "--saves", "appdata"}},
        {"folders with both paths",
         plan_of("folders", {{"exefs", "/e"}, {"romfs", "/r"}}),
         false,
         false,
         {"--mode", "folders", "--saves", "appdata", "--exefs", "/e", "--romfs", "/r"}},
        {"folders without an exefs path",
         plan_of("folders", {{"romfs", "/r"}}),
         false,
         false,
         {"--mode", "folders", "--saves", "appdata", "--exefs", "", "--romfs", "/r"}},
        {"any other mode counts as files",
         plan_of("Folders", {{"exefs", "/e"}}),
         false,
         false,
         {"--mode", "Folders", "--saves", "appdata"}},
        {"bundled, fresh files, no downloads",
         plan_of("files", {}, false, false, true),
         true,
         true,
         {"--mode", "files", "--saves", "appdata", "--toolchain", "/games/qor/builder/toolchain", "--fresh-files",
          "--no-fsr", "--no-dlss"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder_options(c.plan, c.plan.install, c.bundled, c.fresh_files), c.options);
    }
}

// A protocol of 2 or 3 turns `--fresh-files` on; 1 does not. release.toml is read first. Without
// it, without its protocol key, or when it is not TOML, the probe runs. The probe's output is read
// with blanks trimmed, so "  +2\t" counts as 2. Empty output or a word gives no fresh files, and a
// failing exit after printing 2 still counts. When fresh was asked but is not supported, the
// launcher logs that it isn't.
TEST(FreshFiles, TheGameCodesProtocolDecides) {
    struct Case {
        const char* name;
        std::optional<std::string> release_toml;
        Json probe;  // the probe's actions
        bool fresh;
        bool fresh_files;
        bool probed;
    };
    const Case cases[] = {
        {"release.toml says 2", "version = \"1.0.0\"\nprotocol = 2\n", Json::array(), true, true, false},
        {"release.toml says 1", "version = \"1.0.0\"\nprotocol = 1\n", Json::array(), true, false, false},
        {"release.toml without protocol, probe says 3", "version = \"1.0.0\"\n", {{{"out", "3"}}}, true, true, true},
        {"no release.toml, probe prints blanks around 2", std::nullopt, {{{"out", "  +2\t"}}}, true, true, true},
        {"no release.toml, probe prints nothing", std::nullopt, Json::array(), true, false, true},
        {"no release.toml, probe prints a word", std::nullopt, {{{"out", "two"}}}, true, false, true},
        {"no release.toml, probe fails after printing 2",
         std::nullopt,
         {{{"out", "2"}}, {{"exit", 1}}},
         true,
         true,
         true},
        {"release.toml that is not TOML, probe says 2", "protocol = = 2\n", {{{"out", "2"}}}, true, true, true},
        {"fresh not asked: no probe", std::nullopt, {{{"out", "2"}}}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFixture f;
        fs::remove(f.game_code() / "release.toml");
        if (c.release_toml) write_file(f.game_code() / "release.toml", *c.release_toml);
        f.script({{"protocol", c.probe}});
        f.build(f.plan({{"fresh", c.fresh}}));
        auto runs = f.runs();
        std::vector<std::string> parts;
        for (const auto& run : runs) parts.push_back(run["args"].back().get<std::string>());
        // The main run is the one whose first argument is `--mode`, which tells it apart from the
        // probe.
        auto main_run =
            std::find_if(runs.begin(), runs.end(), [](const Json& run) { return run["args"].front() == "--mode"; });
        ASSERT_NE(main_run, runs.end());
        bool has_fresh = std::find((*main_run)["args"].begin(), (*main_run)["args"].end(), "--fresh-files") !=
                         (*main_run)["args"].end();
        EXPECT_EQ(has_fresh, c.fresh_files);
        // When the probe runs, it is the first run, and `--protocol` is its only argument.
        EXPECT_EQ(runs.front()["args"] == Json::array({"--protocol"}), c.probed);
        auto events = f.events();
        bool said = std::find(events.begin(), events.end(),
                              log_event("fresh files aren't supported by that game code")) != events.end();
        EXPECT_EQ(said, c.fresh && !c.fresh_files);
        if (c.probed) {
            // The probe gets no QOR_PROGRESS and runs in the game code folder.
            EXPECT_EQ(runs.front()["env"]["QOR_PROGRESS"], nullptr) << "the probe runs in the launcher's environment";
            EXPECT_EQ(runs.front()["cwd"], f.game_code().string());
        }
    }
}

// A probe that hangs must be ended within its limit plus kLateness, with both of its pids gone.
// Each limit is tried in turn until a probe has noted its pids; at 60 s it must have done so.
TEST(FreshFiles, AProbeThatNeverAnswersIsEnded) {
    // The probe must start and note its pids before its limit ends it, and
    // Python starts slowly on a loaded machine: the limit grows until it had the time.
    for (const std::chrono::seconds limit : {2s, 10s, 60s}) {
        SCOPED_TRACE("a limit of " + std::to_string(limit.count()) + " s");
        BuildFixture f;
        fs::remove(f.game_code() / "release.toml");
        fs::path pids = f.pid_file("probe.pids");
        f.script({{"protocol", {{{"hang", pids.string()}}}}});
        buildrun::BuilderPaths paths{f.builder() / "python" / "bin" / "python3", f.game_code(), std::nullopt};
        auto start = std::chrono::steady_clock::now();
        // A probe that gives no answer in time counts as protocol 1.
        EXPECT_EQ(buildrun::probe_protocol(paths, limit), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit + kLateness);
        auto tree = noted_pids(pids);
        // Fewer than two pids means the limit ended the probe before it reached its hang, so this
        // limit proves nothing; the next, longer one is tried.
        if (tree.size() < 2 && limit < 60s) continue;  // ended before it began to hang
        ASSERT_EQ(tree.size(), 2u);
        for (int pid : tree)
            EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, kPatience)) << "still running: " << pid;
        // The first limit under which both pids were noted and ended settles the test.
        return;
    }
}

// Every line whose text, after leading blanks, begins with keys_dir goes, even keys_dirs; lines
// starting with `#` stay. One keys_dir line quoted by toml_quote is then appended. CRLF line ends
// become LF, a last line without a line end gets one, and a missing or empty file ends up holding
// only the new line.
TEST(SetKeysDir, ReplacesTheKeysLine) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string keys;
        std::string after;
    };
    const Case cases[] = {
        {"CRLF line ends", kHead + "[tools]\r\nkeys_dir = 'C:\\old'\r\ncc = 'x'\r\n", R"(C:\Users\me\keys)",
         kHead + "[tools]\ncc = 'x'\nkeys_dir = 'C:\\Users\\me\\keys'\n"},
        {"no config.toml", std::nullopt, "/keys", "keys_dir = '/keys'\n"},
        {"an empty file", "", "/keys", "keys_dir = '/keys'\n"},
        {"indented and look-alike lines go, comments stay",
         "  keys_dir = 'a'\n\tkeys_dirs = 'b'\n# keys_dir = 'c'\nwork_dir = 'w'\nkeys_dir='d'", "/k",
         "# keys_dir = 'c'\nwork_dir = 'w'\nkeys_dir = '/k'\n"},
        {"blank lines stay, a last line without a line end", "a = 1\n\nb = 2", "/k",
         "a = 1\n\nb = 2\nkeys_dir = '/k'\n"},
        {"a quote in the folder", "", "/it's", "keys_dir = \"/it's\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        if (c.before) write_file(install / "config.toml", *c.before);
        auto written = set_keys_dir(install.path(), c.keys);
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(read_file(install / "config.toml"), c.after);
    }
}

// A missing install folder is not created. The error is the OS text with its number.
TEST(SetKeysDir, AFailedWriteIsTheAnswer) {
    TempDir dir;
    auto written = set_keys_dir(dir / "no such install", "/k");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}
