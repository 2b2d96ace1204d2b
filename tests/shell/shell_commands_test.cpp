// The shell's own commands and the bridge's texts, through qor-invoke: the
// real dispatcher in a process of its own, with the environment each case needs.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "shell/launcher_info.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// The base of every link the project's page tests expect to see opened.
const std::string kRepository = std::string("https://github.com/") + QOR_REPOSITORY;

// One run of qor-invoke: command-line arguments, variables to set, variables to remove, and an
// optional working folder; the empty defaults add, remove and change nothing.
struct Call {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env = {};
    std::vector<std::string> env_remove = {};
    std::optional<fs::path> working_dir = {};
};

// Runs qor-invoke from the build folder with a 30 s deadline and returns only its standard output.
// A timeout fails the test, but the output is still returned for comparison.
std::string invoke(const Call& call) {
    platform::ChildSpec spec;
    spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
    spec.args = call.args;
    spec.env_add = call.env;
    spec.env_remove = call.env_remove;
    spec.working_dir = call.working_dir;
    auto run = run_tool(spec, 30s);
    EXPECT_FALSE(run.timed_out);
    return run.out;
}

// What df prints for a folder: the bytes free to the user and the mount
// point ("Mounted on").
struct DfRow {
    // Bytes free to the user, as df counts them.
    std::uint64_t free = 0;
    std::string mount_point;
};

DfRow df(const fs::path& folder) {
    platform::ChildSpec spec;
    spec.program = platform::system_tool_path("df");
    // "-B1" makes df count in bytes, and "--" stops a folder whose name starts with "-" from being
    // read as an option. The output is a heading line plus one row.
    spec.args = {"--output=avail,target", "-B1", "--", folder.string()};
    auto run = run_tool(spec, 30s);
    const auto lines = platform::split_lines(run.out);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Any other shape fails the test and yields zero free bytes and an empty mount point.
    if (lines.size() != 2) {
        ADD_FAILURE() << "df printed: " << run.out;
        return {};
    }
    // The free bytes stand right-aligned under their heading; one space, then the mount point.
    const std::string_view row = platform::trim_space_start(lines[1]);
    // E.g. "   123456 /mnt/my games" trims to "123456 /mnt/my games"; the split at the first space
    // gives free 123456 and mount point "/mnt/my games", keeping the spaces inside the mount
    // point. An unreadable number gives 0.
    const auto space = row.find(' ');
    return {platform::read_number<std::uint64_t>(row.substr(0, space)).value_or(0), std::string(row.substr(space + 1))};
}

}  // namespace

TEST(QorInvoke, AnswersAndBridgeTexts) {
    struct Case {
        const char* name;
        Call call;
        std::string out;
    };
    // Each expected text includes the trailing newline. A payload that is not JSON is refused as
    // if its first required key were missing. start_screen gives null when its variable is unset,
    // empty or not UTF-8, but returns any other value untrimmed. start_screen and the first
    // test_paths case pass no payload at all.
    const std::vector<Case> cases{
        {"the version", {{"launcher_version", "{}"}}, "ok \"1.6.2\"\n"},
        {"an unknown name", {{"Play", "{}"}}, "err Command Play not found\n"},
        {"play without install",
         {{"play", "{}"}},
         "err invalid args `install` for command `play`: command play missing required key install\n"},
        {"play with mods yes",
         {{"play", R"({"install":"/nowhere","mods":"yes"})"}},
         "err invalid args `mods` for command `play`: invalid type: string \"yes\", expected a boolean\n"},
        {"open_folder without saves",
         {{"open_folder", R"({"install":"/g","which":"saves"})"}},
         "err invalid args `saves` for command `open_folder`: command open_folder missing required key saves\n"},
        {"a payload that is not JSON",
         {{"disk_space", "{path:"}},
         "err invalid args `path` for command `disk_space`: command disk_space missing required key path\n"},
        {"a path holding a NUL",
         {{"disk_space", R"({"path":"/nowhere\u0000/x"})"}},
         "err invalid args `path` for command `disk_space`: invalid value: string \"/nowhere\\0/x\", expected a string "
         "without NUL characters\n"},
        {"install_slash_fix with a text", {{"install_slash_fix", R"({"install":"C:\\Games/Q"})"}}, "ok null\n"},
        {"install_slash_fix without install",
         {{"install_slash_fix", "{}"}},
         "err invalid args `install` for command `install_slash_fix`: command install_slash_fix missing required key "
         "install\n"},
        {"open_link with Issues", {{"open_link", R"({"which":"Issues"})"}}, "err unknown link\n"},
        {"open_link with issue", {{"open_link", R"({"which":"issue"})"}}, "err unknown link\n"},
        {"open_link with nothing", {{"open_link", R"({"which":""})"}}, "err unknown link\n"},
        {"start_screen unset", {{"start_screen"}, {}, {"QOR_LAUNCHER_SCREEN"}}, "ok null\n"},
        {"start_screen empty", {{"start_screen"}, {{"QOR_LAUNCHER_SCREEN", ""}}}, "ok null\n"},
        {"start_screen untrimmed", {{"start_screen"}, {{"QOR_LAUNCHER_SCREEN", " check"}}}, "ok \" check\"\n"},
        {"start_screen not UTF-8", {{"start_screen"}, {{"QOR_LAUNCHER_SCREEN", "ch\xFF"}}}, "ok null\n"},
        {"test_paths set", {{"test_paths"}, {{"QOR_LAUNCHER_PATHS", "/a \"b\"\n"}}}, "ok \"/a \\\"b\\\"\\n\"\n"},
        {"test_paths unset", {{"test_paths", "{}"}, {}, {"QOR_LAUNCHER_PATHS"}}, "ok null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole output must match; the exit code is not compared.
        EXPECT_EQ(invoke(c.call), c.out);
    }
}

TEST(QorInvoke, LinksOpenTheProjectsPages) {
    struct Case {
        std::vector<std::string> args;
        std::string opened;
    };
    const std::vector<Case> cases{
        {{"open_link", R"({"which":"issues"})"}, kRepository + "/issues"},
        {{"open_link", R"({"which":"project"})"}, kRepository},
        {{"open_project_page", "{}"}, kRepository},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // A fresh fake desktop for each case, whose environment sends link opening to a recorder,
        // so opened() holds only this case's URL.
        FakeDesktop desktop;
        EXPECT_EQ(invoke({c.args, desktop.env()}), "ok null\n");
        EXPECT_EQ(desktop.opened(), c.opened + "\n");
    }
    // The donation address is checked only for its scheme.
    EXPECT_TRUE(std::string(QOR_DONATION_URL).starts_with("https://"));
}

TEST(QorInvoke, ALinkWithoutAHandlerAnswersTheSystemsMessage) {
    TempDir empty;
    fs::create_directories(empty / "data");
    fs::create_directories(empty / "config");
    // No handler for the scheme at all: the data folders hold no applications.
    std::string out = invoke({{"open_link", R"({"which":"coffee"})"},
                              {{"XDG_DATA_HOME", (empty / "data").string()},
                               {"XDG_CONFIG_HOME", (empty / "config").string()},
                               {"XDG_DATA_DIRS", (empty / "data").string()}}});
    // The text inside the parentheses comes from the system, so only its frame is checked.
    EXPECT_TRUE(out.starts_with("err couldn't open it (")) << out;
    EXPECT_TRUE(out.ends_with(")\n")) << out;
}

TEST(QorInvoke, LicencesFolder) {
    TempDir resources;
    // One resources folder serves every case, so each case below creates or removes the licences
    // folder itself, rather than inheriting the previous case's state.
    const fs::path licences = resources / "builder" / "licenses";
    struct Case {
        const char* name;
        bool make_folder;
        std::string open;
        bool with_handler;
        std::string out;
        bool opens;
    };
    const std::vector<Case> cases{
        {"no licences folder", false, "true", true, "ok false\n", false},
        {"the folder, not opened", true, "false", true, "ok true\n", false},
        {"the folder, opened", true, "true", true, "ok true\n", true},
        {"the folder cannot be opened", true, "true", false, "ok true\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make_folder) fs::create_directories(licences);
        else fs::remove_all(resources / "builder");
        FakeDesktop desktop;
        // Without a handler, all three XDG variables point at a folder that is never created.
        auto env = c.with_handler ? desktop.env()
                                  : std::vector<std::pair<std::string, std::string>>{
                                        {"XDG_DATA_HOME", (resources / "none").string()},
                                        {"XDG_CONFIG_HOME", (resources / "none").string()},
                                        {"XDG_DATA_DIRS", (resources / "none").string()}};
        // The answer tells whether the folder exists, not whether it opened: a folder that can't
        // be opened still gives "ok true".
        EXPECT_EQ(
            invoke({{"--resources", resources.path().string(), "licences_folder", "{\"open\":" + c.open + "}"}, env}),
            c.out);
        // When nothing should open, the wait is cut to 300 ms, long enough for a stray opening to
        // be seen.
        EXPECT_EQ(desktop.opened(c.opens ? std::chrono::milliseconds(kPatience) : 300ms),
                  c.opens ? licences.string() + "\n" : "");
    }
}

TEST(QorInvoke, DiskSpaceMeasuresTheNearestExistingFolder) {
    TempDir dir;
    fs::create_directories(dir / "Games");
    // A link to a target that doesn't exist, for walking up past a path that can't be followed.
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case {
        const char* name;
        std::string path;
        std::optional<fs::path> measured;  // the nearest existing folder; none: the answer is null
    };
    // Relative paths are read from dir, the working folder set for each run. As these cases show,
    // the walk up a relative path reaches no further than its first part: "." and ".." always
    // exist, so "./missing/x" measures dir. "nowhere" does not exist, so "nowhere/at/all" answers
    // null, as does the empty text.
    const std::vector<Case> cases{
        {"a missing folder under an existing one", (dir / "Games" / "New Folder" / "Sub").string(), dir / "Games"},
        {"an existing folder", dir.path().string(), dir.path()},
        {"the root", "/", "/"},
        {"through a dangling link", (dir / "dangling" / "x").string(), dir.path()},
        {"a relative existing folder", "Games/New Folder", dir / "Games"},
        {"the current folder", "./missing/x", dir.path()},
        {"the parent folder", "../missing", dir.path().parent_path()},
        {"a relative path that does not exist", "nowhere/at/all", std::nullopt},
        {"the empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = invoke({{"disk_space", Json{{"path", c.path}}.dump()}, {}, {}, dir.path()});
        if (!c.measured) {
            EXPECT_EQ(out, "ok null\n");
            continue;
        }
        // "free" must be the first key of the answer, as the last check below also requires.
        ASSERT_TRUE(out.starts_with("ok {\"free\":")) << out;
        Json answer = Json::parse(out.substr(3));
        // The drive is compared with df's mount point for the folder that should have been
        // measured.
        EXPECT_EQ(answer["drive"], df(*c.measured).mount_point);
        EXPECT_GT(answer["free"].get<std::uint64_t>(), 0u);
        EXPECT_EQ(answer.begin().key(), "free");
    }
}

TEST(QorInvoke, DiskSpaceOnAMountedFileSystemNamesItsMountPoint) {
    // Mounting tmpfs file systems needs root, and sandboxes may forbid it even then, so both cases
    // skip rather than fail.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    // Expected drives use the canonical temp path, because the answer names mount points with
    // links resolved.
    const fs::path resolved = fs::canonical(dir.path());
    fs::create_directories(dir / "games2" / "x");
    // Sizes that differ, so each answer's free bytes tell which file system was measured.
    TmpfsMount games(dir / "games", "3m");
    TmpfsMount inner(dir / "games" / "inner", "1m");
    TmpfsMount spaced(dir / "my games", "5m");
    TmpfsMount not_utf8(dir / "g\xFFmes", "2m");
    if (!games.mounted() || !inner.mounted() || !spaced.mounted() || !not_utf8.mounted())
        GTEST_SKIP() << "mounting is not allowed here";
    fs::create_directory_symlink(dir / "g\xFFmes", dir / "to-games");
    struct Case {
        const char* name;
        std::string path;  // relative ones from the temp folder
        std::string drive;
        std::optional<fs::path> tmpfs;  // the one measured; none: the temp folder's own disk
    };
    // A mount point that is not UTF-8 yields an empty drive text, though its free bytes are still
    // measured. In the games2 case, a folder whose name merely begins like "games" must not be
    // taken for that mount.
    const std::vector<Case> cases{
        {"a missing folder below a mount point", (dir / "games" / "New Folder" / "Sub").string(),
         (resolved / "games").string(), dir / "games"},
        {"the mount point itself", (dir / "games").string(), (resolved / "games").string(), dir / "games"},
        {"a mount inside a mount", (dir / "games" / "inner" / "x").string(), (resolved / "games" / "inner").string(),
         dir / "games" / "inner"},
        {"a mount point whose name holds a space", (dir / "my games" / "QOR Zarore").string(),
         (resolved / "my games").string(), dir / "my games"},
        {"a relative path below a mount point", "my games/QOR Zarore", (resolved / "my games").string(),
         dir / "my games"},
        {"a mount point that is not UTF-8, through a link", (dir / "to-games" / "x").string(), "", dir / "g\xFFmes"},
        {"a folder whose name starts like a mount point's", (dir / "games2" / "x" / "y").string(),
         df(dir / "games2" / "x").mount_point, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = invoke({{"disk_space", Json{{"path", c.path}}.dump()}, {}, {}, dir.path()});
        ASSERT_TRUE(out.starts_with("ok {\"free\":")) << out;
        Json answer = Json::parse(out.substr(3));
        EXPECT_EQ(answer["drive"], c.drive);
        if (c.tmpfs) {
            // Free bytes on a fresh tmpfs must match df exactly, since each mount has a different
            // size.
            EXPECT_EQ(answer["free"].get<std::uint64_t>(), df(*c.tmpfs).free);
        }
    }
}

TEST(DriveText, TheMountPointAsDfNamesItElseTheRoot) {
    TempDir dir;
    EXPECT_EQ(shell::drive_text(dir.path()), df(dir.path()).mount_point);
    EXPECT_EQ(shell::drive_text("."), df(".").mount_point) << "a relative folder is taken from the working folder";
    // A path that can't be resolved falls back to the root.
    EXPECT_EQ(shell::drive_text(dir / "missing"), "/") << "a path that can't be resolved";
}

TEST(QorInvoke, GpuNamesFromLspci) {
    TempDir bin;
    // The fake exits 3 unless called with -mm. Its output mixes in a blank line and CRLF endings.
    // The expected answer keeps only display-class devices (VGA compatible controller, 3D
    // controller), joins vendor and device with one space, keeps the device name's own spaces, and
    // drops the revision field.
    write_script(
        bin / "lspci",
        "#!/bin/sh\n"
        "[ \"$1\" = -mm ] || exit 3\n"
        "printf '00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"UHD Graphics 630\" -r02 \"\" \"\"\\n'\n"
        "printf '\\n00:1f.3 \"Audio device\" \"Intel Corporation\" \"Cannon Lake PCH cAVS\" \"\" \"\"\\r\\n'\n"
        "printf '01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"  GeForce RTX 3060  \" \"\" \"\"\\r\\n'\n");
    // The fake's folder comes first on PATH, so it is found before any real lspci.
    const std::string path = bin.path().string() + ":" + std::getenv("PATH");
    EXPECT_EQ(invoke({{"gpu_names", "{}"}, {{"PATH", path}}}),
              "ok [\"Intel Corporation UHD Graphics 630\",\"NVIDIA Corporation   GeForce RTX 3060\"]\n");

    TempDir empty;  // no lspci at all
    // With no lspci to run, the answer is an empty list, not an error.
    EXPECT_EQ(invoke({{"gpu_names", "{}"}, {{"PATH", empty.path().string()}}}), "ok []\n");
}
