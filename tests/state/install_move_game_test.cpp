// The install-folder move on real files: launcher.json and config.toml
// respelled, and both left alone while the game runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/install_folder.h"
#include "state/toml_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// A config.toml rewritten by the move must start with this full line. Its first 36 bytes are the
// mark that made_by_launcher tests for.
const std::string kHeader = "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n";

// This builds the very long inputs below. For example, "a." repeated 200000 times is a 400000-byte
// chain of dotted key parts.
std::string repeated(std::string_view part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// compact_json(Json(install)) escapes backslashes and quotes, so a Windows path can be sent as is.
// On success the tests expect the answer to be that same install as a JSON string.
std::string move_folder(const std::string& install) {
    return answer_text(invoke("move_install_folder", R"({"install":)" + compact_json(Json(install)) + "}"));
}

// The old and new install are the same, so only respelling shows. Each string value that is the
// install followed by a separator gets its tail rewritten with single '/' separators and no
// closing one. A lone closing separator stays as "/". The install itself, the D: dump and the
// other folder that only shares a prefix keep their spelling. The file is written with sorted
// keys, a two-space indent and no final newline.
TEST(InstallMove, WindowsPathsInLauncherJson) {
    Sandbox box;
    const std::string I = "C:\\Games\\QOR Zarore";
    write_file(box.launcher_json(), compact_json(Json{
                                        {"install", I},
                                        {"mode", "files"},
                                        {"paths", {{"dlc", "D:\\Dumps\\dlc"}, {"exefs", I + "\\\\data\\"}}},
                                        {"saves", "install"},
                                        {"fsr", true},
                                        {"dlss", false},
                                        {"freeUp", false},
                                        {"desktop", false},
                                        {"startMenu", false},
                                        {"disabledMods", {I + "\\", "C:\\Games\\QOR DeriraOld\\x"}},
                                        {"icon", I + "\\work\\icon\\icon.png"},
                                    }));
    EXPECT_EQ(move_folder(I), compact_json(Json(I)));
    EXPECT_EQ(read_file(box.launcher_json()),
              "{\n"
              "  \"desktop\": false,\n"
              "  \"disabledMods\": [\n"
              "    \"C:\\\\Games\\\\QOR Zarore/\",\n"
              "    \"C:\\\\Games\\\\QOR DeriraOld\\\\x\"\n"
              "  ],\n"
              "  \"dlss\": false,\n"
              "  \"freeUp\": false,\n"
              "  \"fsr\": true,\n"
              "  \"icon\": \"C:\\\\Games\\\\QOR Zarore/work/icon/icon.png\",\n"
              "  \"install\": \"C:\\\\Games\\\\QOR Zarore\",\n"
              "  \"mode\": \"files\",\n"
              "  \"paths\": {\n"
              "    \"dlc\": \"D:\\\\Dumps\\\\dlc\",\n"
              "    \"exefs\": \"C:\\\\Games\\\\QOR Zarore/data\"\n"
              "  },\n"
              "  \"saves\": \"install\",\n"
              "  \"startMenu\": false\n"
              "}");
}

// The user's own header and comments are replaced by kHeader. Paths are respelled both in basic
// strings and in the single-quoted literal string, where the backslash is kept as written.
// Non-matching strings and the integer survive unchanged.
TEST(InstallMove, ConfigTomlRewrittenInTheWritersForm) {
    Sandbox box;
    const fs::path install = box / "Games" / "QOR Zarore";
    const std::string I = install.string();
    // The icon value has a doubled separator before work and a closing one after the file name.
    // The expected text shows both cleaned away.
    write_file(box.launcher_json(), R"({"install":")" + I + R"(","icon":")" + I + R"(//work/icon/icon.png/"})");
    write_file(install / "config.toml", "# my own header\n[input]\n# where the dump is\nexefs_dir = \"" + I +
                                            "//data/exefs/\"\n"
                                            "base_nsp = \"/dumps/base.nsp\"\n[output]\nwork_dir = '" +
                                            I + "\\work'\n[tools]\njobs = 4\n");
    EXPECT_EQ(move_folder(I), compact_json(Json(I)));
    EXPECT_EQ(read_file(box.launcher_json()),
              "{\n  \"icon\": \"" + I + "/work/icon/icon.png\",\n  \"install\": \"" + I + "\"\n}");

    const std::string text = read_file(install / "config.toml");
    EXPECT_TRUE(text.starts_with(kHeader)) << text;
    EXPECT_EQ(text.find("my own header"), std::string::npos);
    EXPECT_EQ(text.find("where the dump is"), std::string::npos);
    auto config = state::parse_toml_text(text);
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["input"]["exefs_dir"].value<std::string>(), I + "/data/exefs");
    EXPECT_EQ((*config)["input"]["base_nsp"].value<std::string>(), "/dumps/base.nsp");
    EXPECT_EQ((*config)["output"]["work_dir"].value<std::string>(), I + "/work");
    EXPECT_EQ((*config)["tools"]["jobs"].value<int>(), 4);
    // Three top-level entries mean the rewrite added no table or key beyond input, output and
    // tools.
    EXPECT_EQ(config->size(), 3u);
}

// A file that cannot be read or parsed must be left byte for byte as it was, and a missing one
// must not be created. The move still answers success. The inputs include truncated JSON, broken
// TOML, a byte-order mark, invalid UTF-8, brackets nested 300000 deep and a 200000-part dotted
// key. The last case nests objects 129 deep, which its name places just past the JSON reader's
// limit.
TEST(InstallMove, FilesThatCannotBeReadAreLeftAlone) {
    struct Case {
        std::string name;
        std::optional<std::string> launcher_json;
        std::optional<std::string> config;
    };
    const std::vector<Case> cases{
        {"neither file", std::nullopt, std::nullopt},
        {"not JSON, not TOML", "{\"install\":", "[input\n"},
        {"byte-order mark and invalid UTF-8", "\xEF\xBB\xBF{}", "a = \"\xFF\"\n"},
        {"nested deeper than a record or a configuration goes", std::string(300000, '[') + std::string(300000, ']'),
         repeated("a.", 200000) + "b = 1\n"},
        {"nested just past the JSON reader's limit", repeated("{\"a\":", 129) + "1" + std::string(129, '}'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path install = box / "install";
        fs::create_directories(install);
        if (c.launcher_json) write_file(box.launcher_json(), *c.launcher_json);
        if (c.config) write_file(install / "config.toml", *c.config);
        // Success is answered even though neither file could be rewritten.
        EXPECT_EQ(move_folder(install.string()), compact_json(Json(install.string())));
        EXPECT_EQ(fs::exists(box.launcher_json()), c.launcher_json.has_value());
        EXPECT_EQ(fs::exists(install / "config.toml"), c.config.has_value());
        if (c.launcher_json) {
            EXPECT_EQ(read_file(box.launcher_json()), *c.launcher_json);
        }
        if (c.config) {
            EXPECT_EQ(read_file(install / "config.toml"), *c.config);
        }
    }
}

// Opening a FIFO for reading waits until a writer appears, and /dev/zero never reaches an end. A
// naive read of either would therefore hang or grow without bound. run_unblocking gets the pipe's
// path and reports in `blocked` whether the move waited on it.
TEST(InstallMove, APipeOrADeviceWhereAFileShouldBeIsLeftAlone) {
    Sandbox box;
    const fs::path install = box / "install";
    fs::create_directories(install);
    fs::create_directories(box.launcher_json().parent_path());
    ASSERT_EQ(::mkfifo(box.launcher_json().c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", install / "config.toml");
    const auto moved = run_unblocking(box.launcher_json(), [&] { return move_folder(install.string()); });
    EXPECT_FALSE(moved.blocked) << "the move waited on the pipe";
    EXPECT_EQ(moved.result, compact_json(Json(install.string())));
    // Both entries must stay as they were: still a FIFO, and still a link to /dev/zero.
    EXPECT_TRUE(fs::is_fifo(box.launcher_json()));
    EXPECT_EQ(fs::read_symlink(install / "config.toml"), "/dev/zero");
}

TEST(InstallMove, NothingChangesWhileTheGameRuns) {
    Sandbox box;
    const fs::path install = box / "install";
    // In the raw string, `\\` is a JSON escape for one backslash, so the stored install holds the
    // install followed by a separator and work. That value would be respelled if the move went
    // ahead.
    const std::string state = R"({"install":")" + install.string() + R"(\\work"})";
    const std::string config = "# mine\n[input]\nexefs_dir = '" + install.string() + "\\data'\n";
    write_file(box.launcher_json(), state);
    write_file(install / "config.toml", config);
    const fs::path exe = place_game(install, "work/build", "seconds=forever\n");
    RunningGame game(exe);
    ASSERT_TRUE(game.started()) << game.error();
    // The wait's result is not checked here. If the game never shows as in use, the expected
    // refusal below fails instead.
    wait_until([&] { return state::game_exe_in_use(install); }, kPatience);
    const std::string answer = move_folder(install.string());
    game.stop();
    EXPECT_EQ(answer, "err Close the game first, then try again.");
    // The refusal must come before either file is touched, so both keep their exact bytes.
    EXPECT_EQ(read_file(box.launcher_json()), state);
    EXPECT_EQ(read_file(install / "config.toml"), config);
}

}  // namespace
}  // namespace qor::testing
