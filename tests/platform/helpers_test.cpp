// The small helpers: output lines, lspci, folders, clocks, free space, opening.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;

// Splits on line breaks and trims spaces, tabs and a trailing \r at both ends. Lines left empty
// are dropped, spaces inside a line are kept, and text after the last break still forms a line.
TEST(CollectOutputLines, TrimsAndDropsEmptyLines) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"nothing", "", {}},
        {"blank lines and trailing spaces around two names",
         "\r\n  \r\nNVIDIA GeForce RTX 3060   \r\n\r\n\tIntel(R) UHD Graphics 770 \r\n\r\n",
         {"NVIDIA GeForce RTX 3060", "Intel(R) UHD Graphics 770"}},
        {"no line break at the end", "one\ntwo", {"one", "two"}},
        {"inner spaces kept", "  a  b  \n", {"a  b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::collect_output_lines(c.output), c.lines);
    }
}

// Only the VGA compatible, 3D and Display controller classes are kept, in input order, each named
// "vendor device". The host bridge and audio lines are dropped, the -r and -p options and the CRLF
// end are skipped, and the last line, with an empty vendor and device, yields no name.
TEST(VideoControllers, DisplayClassesFromLspciInOrder) {
    const std::string output =
        "00:00.0 \"Host bridge\" \"Intel Corporation\" \"8th Gen Core Processor Host Bridge\" -r07 \"Dell\" \"Device "
        "0869\"\n"
        "00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"UHD Graphics 630\" -r02 \"Dell\" \"Device "
        "0869\"\n"
        "\n"
        "01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"GA106 [GeForce RTX 3060 Mobile / Max-Q]\" -ra1 -p00 "
        "\"Dell\" \"Device 0a6b\"\r\n"
        "02:00.0 \"Display controller\" \"Advanced Micro Devices, Inc. [AMD/ATI]\" \"Navi 21\" \"\" \"\"\n"
        "03:00.0 \"Audio device\" \"NVIDIA Corporation\" \"GA106 High Definition Audio Controller\" -ra1 \"Dell\" "
        "\"Device 0a6b\"\n"
        "04:00.0 \"VGA compatible controller\" \"\" \"\" \"\" \"\"\n";
    EXPECT_EQ(platform::video_controllers_from_lspci(output),
              (std::vector<std::string>{"Intel Corporation UHD Graphics 630",
                                        "NVIDIA Corporation GA106 [GeForce RTX 3060 Mobile / Max-Q]",
                                        "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21"}));
}

// Each name from this machine is non-empty and already trimmed, so collect_output_lines gives it
// back unchanged as its only line.
TEST(VideoControllers, TheRealListHasNoEmptyNames) {
    for (const auto& name : platform::list_video_controllers()) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name, platform::collect_output_lines(name).at(0));
    }
}

// XDG_DATA_HOME is used only when it is absolute. An empty or relative value falls back to
// HOME/.local/share. With neither variable the result is the bare relative folder name.
TEST(Folders, LauncherDataDirFollowsTheXdgRules) {
    struct Case {
        const char* name;
        std::optional<std::string> data_home;
        std::optional<std::string> home;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"XDG_DATA_HOME set", "/x/data", "/home/p", "/x/data/QOR Zarore"},
        {"XDG_DATA_HOME empty", "", "/home/p", "/home/p/.local/share/QOR Zarore"},
        {"XDG_DATA_HOME relative", "rel/data", "/home/p", "/home/p/.local/share/QOR Zarore"},
        {"only HOME", std::nullopt, "/home/p", "/home/p/.local/share/QOR Zarore"},
        {"neither", std::nullopt, std::nullopt, "QOR Zarore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv data("XDG_DATA_HOME", c.data_home);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::launcher_data_dir(), fs::path(c.expected));
    }
}

// TMPDIR is used when set, else /tmp. Tools are looked up at system paths, and bsdtar must be
// installed for the second check.
TEST(Folders, TempDirAndSystemTools) {
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp/qor");
        EXPECT_EQ(platform::temp_dir(), fs::path("/var/tmp/qor"));
    }
    {
        ScopedEnv tmp("TMPDIR", std::nullopt);
        EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
    }
    EXPECT_EQ(platform::system_tool_path("curl"), fs::path("/usr/bin/curl"));
    EXPECT_TRUE(fs::exists(platform::system_tool_path("bsdtar")));
}

TEST(Clocks, FileTimesAndNowInTheSameUnit) {
    TempDir dir;
    write_file(dir / "f", "x");
    // 2023-11-14 22:13:20.1234567 UTC
    timespec times[2] = {{1700000000, 123456700}, {1700000000, 123456700}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    // The value is 100 ns ticks counted from the Windows FILETIME epoch, and 116444736000000000 is
    // the span from 1601 to 1970 in those ticks. 1700000000 s × 10^7 = 17000000000000000, and
    // 123456700 ns / 100 = 1234567, which together give 17000000001234567.
    EXPECT_EQ(platform::file_write_time_100ns(dir / "f"), 116444736000000000ULL + 17000000001234567ULL);
    EXPECT_EQ(platform::file_write_time_100ns(dir / "missing"), std::nullopt);

    const std::uint64_t seconds = platform::unix_seconds_now();
    const std::uint64_t precise = platform::precise_time_100ns();
    EXPECT_GT(seconds, 1700000000u);
    // Turns precise back into Unix seconds. A second may pass between the two reads, so the two
    // readings may differ by at most 1.
    EXPECT_LE((precise - 116444736000000000ULL) / 10000000ULL - seconds, 1u);
}

TEST(FreeDiskBytes, ExistingAndMissingPaths) {
    TempDir dir;
    // An existing folder reports ok and some free bytes. A missing path reports ok false with
    // bytes 0, not an error thrown.
    auto free = platform::free_disk_bytes(dir.path());
    EXPECT_TRUE(free.ok);
    EXPECT_GT(free.bytes, 0u);
    auto missing = platform::free_disk_bytes(dir / "missing");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.bytes, 0u);
}

// A missing file fails with the system's message wrapped in "couldn't open it (...)". Passing the
// same path as text to shell_open gives the very same message.
TEST(ShellOpen, AMissingFileIsReportedWithTheSystemsMessage) {
    TempDir dir;
    auto opened = platform::shell_open_path(dir / "missing.txt");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("couldn't open it (")) << opened.error();
    EXPECT_TRUE(opened.error().ends_with(")")) << opened.error();
    auto as_text = platform::shell_open((dir / "missing.txt").string());
    ASSERT_FALSE(as_text);
    EXPECT_EQ(as_text.error(), opened.error());
}
