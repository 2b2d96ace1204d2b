// Bug-report zips written into a real install folder: report.txt byte for
// byte, the attachments and their labels, the save-folder walk, the format's
// limits, distinct names and whole-or-nothing writing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "play/report.h"
#include "report_zip_readers.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

constexpr std::uint64_t kMoment = 1797056372;  // 2026-12-12 06:19:32 UTC
// The report stamp of kMoment in UTC, as report_stamp makes it, between qor_report_ and .zip.
const char* const kZipName = "qor_report_2026-12-12_061932.zip";

// The version is taken after "qor: QOR Zarore " with the two trailing spaces dropped (2.2.0-r14),
// the GPU after "Vulkan on " up to " (API" (NVIDIA GeForce RTX 3060).
const char* const kLog =
    "qor: QOR Zarore 2.2.0-r14  \n"
    "qor: window: Vulkan on NVIDIA GeForce RTX 3060 (API 1.3.277)\n"
    "qor: loading\n";

// report.txt's lines joined as the file has them: CR LF after every line.
std::string crlf(const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, so a trailing empty string in the list adds one more bare
    // CR LF, a blank line.
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Lines 7 to 12 with the test's moment.
std::vector<std::string> facts_lines(const std::string& version, const std::string& gpu, const std::string& attached) {
    // The leading empty string puts a blank line before Version; Launcher and Time are fixed here,
    // Time matching kMoment.
    return {"",
            "Version: " + version,
            "GPU: " + gpu,
            "Launcher: 1.6.2",
            "Time: 2026-12-12 06:19:32 UTC",
            "Attached: " + attached};
}

// a is taken by value, so operands such as head stay unchanged and can be reused across cases.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three empty strings, three false ticks and two empty optionals: no answers, nothing attached, no
// crash.
ReportForm empty_form() { return ReportForm{"", "", "", false, false, false, std::nullopt, std::nullopt}; }

// An install folder with its per-user folder beside it.
struct ReportFixture {
    // root is declared first because data_home and install are built from it, and members are
    // initialized in declaration order.
    TempDir root;
    // Points the per-user data folder into root/data, so the appdata saves place resolves to
    // root/data/QOR Zarore.
    ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
    fs::path install = root / "install";

    fs::path reports() const { return install / "reports"; }
    // The saves place defaults to "install"; every request carries kMoment, which fixes the zip
    // name and the Time line.
    play::ReportRequest request(ReportForm form, std::optional<fs::path> log = std::nullopt,
                                std::string saves = "install") const {
        return {install, std::move(saves), std::move(form), std::move(log), kMoment};
    }
    std::vector<std::string> reports_listing() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload turns a missing reports folder into an empty listing instead of
        // an exception.
        for (const auto& entry : fs::directory_iterator(reports(), ec)) names.push_back(entry.path().filename());
        // Sorted because directory order is unspecified; '-' sorts before '.', so numbered names
        // come before the plain one.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The saved zip, read by the three readers.
std::vector<ReadEntry> saved(const std::expected<play::SavedReport, std::string>& result) {
    // A failed write is reported here and yields no entries, so later lookups fail softly instead
    // of reaching into an error.
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    return read_with_three_readers(result->zip);
}

std::string entry_bytes(const std::vector<ReadEntry>& entries, const std::string& name) {
    // The first entry of that name wins; a missing one is recorded as a failure and reads as
    // empty.
    for (const auto& entry : entries)
        if (entry.name == name) return entry.bytes;
    ADD_FAILURE() << "no entry " << name;
    return {};
}

std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(ReportArchive, ReportTextByteForByte) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& install)> setup;
        ReportForm form;
        std::optional<std::string> log;  // the log's place inside the install
        std::vector<std::string> lines;
        std::vector<std::string> entries;
    };
    // Starts from the empty form and applies one change, so each case names only the answers it
    // sets.
    auto with = [](std::function<void(ReportForm&)> change) {
        ReportForm form = empty_form();
        change(form);
        return form;
    };
    // Puts the log where the cases expect it, logs/qor_1.log inside the install.
    auto log_file = [](std::string text) {
        return [text](const fs::path& install) { write_file(install / "logs" / "qor_1.log", text); };
    };
    const std::vector<std::string> head = {"QOR Zarore bug report (from the launcher)", ""};
    // Empty answers print as -, and an empty text still leaves the What happened: line followed by
    // a blank line.
    const std::vector<std::string> unanswered = {"What's wrong: -", "How often: -", "What happened:", ""};
    const std::vector<Case> cases = {
        {"all answers empty, nothing attached",
         [](const fs::path&) {},
         empty_form(),
         std::nullopt,
         head + unanswered + facts_lines("unknown", "-", "-"),
         {"report.txt"}},
        {"the answers, the text's line feeds as CR LF",
         [](const fs::path&) {},
         with([](ReportForm& f) { f.kind = "Crash", f.often = "Always", f.text = "It froze.\nThen it closed.\n"; }),
         std::nullopt,
         head +
             std::vector<std::string>{"What's wrong: Crash", "How often: Always", "What happened:", "It froze.",
                                      "Then it closed.", ""} +
             facts_lines("unknown", "-", "-"),
         {"report.txt"}},
        {"a log but no settings file",
         log_file(kLog),
         with([](ReportForm& f) { f.log = true; }),
         "logs/qor_1.log",
         head + unanswered + facts_lines("2.2.0-r14", "NVIDIA GeForce RTX 3060", "log"),
         {"report.txt", "log.txt"}},
        {"the log ticked but there is none: no settings either",
         [](const fs::path& install) { write_file(install / "settings.ini", "QOR_THEME=dark\n"); },
         with([](ReportForm& f) { f.log = true; }),
         std::nullopt,
         head + unanswered + facts_lines("unknown", "-", "-"),
         {"report.txt"}},
        {"a settings file named in game.ini that is missing: the saves place's one instead",
         [](const fs::path& install) {
             // game.ini names a settings file that does not exist, so the one in the install, the
             // saves place here, is attached instead.
             write_file(install / "logs" / "qor_1.log", kLog);
             write_file(install / "work" / "build" / "game.ini", "QOR_SETTINGS_FILE=/nowhere/settings.ini\n");
             write_file(install / "settings.ini", "QOR_THEME=dark\n");
         },
         with([](ReportForm& f) { f.log = true; }),
         "logs/qor_1.log",
         head + unanswered + facts_lines("2.2.0-r14", "NVIDIA GeForce RTX 3060", "log, settings"),
         {"report.txt", "log.txt", "settings.ini"}},
        {"an empty save folder",
         [](const fs::path& install) { fs::create_directories(install / "save"); },
         with([](ReportForm& f) { f.save = true; }),
         std::nullopt,
         head + unanswered + facts_lines("unknown", "-", "-"),
         {"report.txt"}},
        {"every attachment, in entry order",
         [](const fs::path& install) {
             // Entries follow report, log, settings, save files, build log, and the Attached line
             // lists the labels in that same order.
             write_file(install / "logs" / "qor_1.log", kLog);
             write_file(install / "settings.ini", "QOR_THEME=dark\n");
             write_file(install / "save" / "slot1.sav", "SAVE");
             write_file(install / "logs" / "build_last.log", "built\n");
         },
         with([](ReportForm& f) { f.log = f.save = f.buildLog = true; }),
         "logs/qor_1.log",
         head + unanswered + facts_lines("2.2.0-r14", "NVIDIA GeForce RTX 3060", "log, settings, save, build log"),
         {"report.txt", "log.txt", "settings.ini", "save/slot1.sav", "build_log.txt"}},
        {"a crash with 5 log lines ending in a line feed",
         log_file(numbered_lines(1, 5)),
         with([](ReportForm& f) { f.crashCode = -1073741819; }),
         "logs/qor_1.log",
         head + unanswered + facts_lines("unknown", "-", "-") +
             std::vector<std::string>{"", "The game closed unexpectedly (exit code -1073741819). The log's last lines:",
                                      "line 1", "line 2", "line 3", "line 4", "line 5"},
         {"report.txt"}},
        {"a crash with 20 log lines keeps the last 12",
         log_file(numbered_lines(1, 20)),
         with([](ReportForm& f) { f.crashCode = 3; }),
         "logs/qor_1.log",
         head + unanswered + facts_lines("unknown", "-", "-") +
             std::vector<std::string>{"", "The game closed unexpectedly (exit code 3). The log's last lines:", "line 9",
                                      "line 10", "line 11", "line 12", "line 13", "line 14", "line 15", "line 16",
                                      "line 17", "line 18", "line 19", "line 20"},
         {"report.txt"}},
        {"a crash without a log",
         [](const fs::path&) {},
         with([](ReportForm& f) { f.crashCode = 139; }),
         std::nullopt,
         head + unanswered + facts_lines("unknown", "-", "-") +
             std::vector<std::string>{"", "The game closed unexpectedly (exit code 139). The log's last lines:", ""},
         {"report.txt"}},
        {"the GPU line without \" (API\"",
         log_file("qor: window: Vulkan on   AMD Radeon RX 6600 XT  \r\n"),
         empty_form(),
         "logs/qor_1.log",
         head + unanswered + facts_lines("unknown", "AMD Radeon RX 6600 XT", "-"),
         {"report.txt"}},
        {"the facts from their first lines, at a line's very start",
         log_file(" qor: QOR Zarore 1.0.0\nqor: QOR Zarore 2.2.0\nqor: QOR Zarore 9.9.9\n"
                  "qor: window: Vulkan on Intel Arc A770 (API 1.3)\nqor: window: Vulkan on Other\n"),
         empty_form(),
         "logs/qor_1.log",
         head + unanswered + facts_lines("2.2.0", "Intel Arc A770", "-"),
         {"report.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportFixture f;
        c.setup(f.install);
        std::optional<fs::path> log;
        // Relative log places are resolved against this case's install.
        if (c.log) log = f.install / *c.log;
        auto result = play::write_report(f.request(c.form, log));
        auto entries = saved(result);
        ASSERT_TRUE(result);
        // A single report in an empty reports folder takes the plain stamped name.
        EXPECT_EQ(result->zip, f.reports() / kZipName);
        EXPECT_EQ(names_of(entries), c.entries);
        EXPECT_EQ(entry_bytes(entries, "report.txt"), crlf(c.lines));
    }
}

TEST(ReportArchive, AttachmentsHoldTheFilesBytesFromTheirPlaces) {
    ReportFixture f;
    // The log carries bytes that are not UTF-8; log.txt must keep them as they are.
    const std::string log = std::string(kLog) + "bytes \xFF\xFE not UTF-8\n";
    write_file(f.install / "logs" / "qor_7.log", log);
    // game.ini names an existing settings file and save folder: they win
    // over the saves place.
    write_file(f.root / "elsewhere" / "mine.ini", "QOR_THEME=light\n");
    write_file(f.root / "elsewhere" / "saves" / "a.sav", "A");
    // QOR_SAVE is relative to work/build: three steps up from install/work/build reach root, then
    // elsewhere/saves. The comment line must be skipped.
    write_file(f.install / "work" / "build" / "game.ini",
               "# comment\nQOR_SETTINGS_FILE=" + (f.root / "elsewhere" / "mine.ini").string() +
                   "\nQOR_SAVE=../../../elsewhere/saves\n");
    // Decoys in the saves place: the files game.ini names, since they exist, win over them.
    write_file(f.install / "settings.ini", "not this one");
    write_file(f.install / "save" / "b.sav", "not this one");
    // The build log is copied raw, its CR LF endings untouched.
    write_file(f.install / "logs" / "build_last.log", "build\r\nlog\r\n");
    ReportForm form = empty_form();
    form.log = form.save = form.buildLog = true;

    auto entries = saved(play::write_report(f.request(form, f.install / "logs" / "qor_7.log")));
    EXPECT_EQ(names_of(entries),
              (std::vector<std::string>{"report.txt", "log.txt", "settings.ini", "save/a.sav", "build_log.txt"}));
    EXPECT_EQ(entry_bytes(entries, "log.txt"), log);  // raw, invalid bytes and all
    EXPECT_EQ(entry_bytes(entries, "settings.ini"), "QOR_THEME=light\n");
    EXPECT_EQ(entry_bytes(entries, "save/a.sav"), "A");
    EXPECT_EQ(entry_bytes(entries, "build_log.txt"), "build\r\nlog\r\n");
}

TEST(ReportArchive, AppdataSavesComeFromThePerUserFolder) {
    ReportFixture f;
    // With saves place appdata, both the save folder and settings.ini are read from the QOR Zarore
    // folder under XDG_DATA_HOME.
    write_file(f.root / "data" / "QOR Zarore" / "save" / "user.sav", "U");
    write_file(f.root / "data" / "QOR Zarore" / "settings.ini", "S");
    write_file(f.install / "logs" / "qor_1.log", kLog);
    ReportForm form = empty_form();
    form.log = form.save = true;
    auto entries = saved(play::write_report(f.request(form, f.install / "logs" / "qor_1.log", "appdata")));
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"report.txt", "log.txt", "settings.ini", "save/user.sav"}));
    EXPECT_EQ(entry_bytes(entries, "settings.ini"), "S");
}

TEST(ReportArchive, TheSaveFolderIsWalkedOnceThroughLinksAndNeverWaitsOnAPipe) {
    ReportFixture f;
    const fs::path save = f.install / "save";
    write_file(save / "top.sav", "1");
    write_file(save / "slot" / "deep" / "inner.sav", "2");
    write_file(f.root / "outside" / "shared.sav", "3");
    // slot/back leads to the save folder itself, so following it would walk everything again.
    fs::create_directory_symlink("..", save / "slot" / "back");  // back into the save folder
    // deep/again leads back to slot while slot is being walked, a loop the walk must cut.
    fs::create_directory_symlink(save / "slot", save / "slot" / "deep" / "again");  // to a folder being walked
    // A link leaving the save folder is followed like any folder, so shared.sav appears under
    // linked.
    fs::create_directory_symlink(f.root / "outside", save / "linked");  // out of it: followed, as folders are
    // A link to a file is zipped under the link's own name, with top.sav's bytes.
    fs::create_symlink(save / "top.sav", save / "top-link.sav");
    // A dangling link and the named pipe give no entries, and the pipe must be skipped without
    // waiting on it.
    fs::create_symlink(save / "missing.sav", save / "dangling.sav");
    ASSERT_EQ(::mkfifo((save / "pipe.sav").c_str(), 0600), 0);
    // The invalid byte in the file name becomes the three bytes EF BF BD in the entry name.
    write_file(save / "odd \xFF name.sav", "4");
    ReportForm form = empty_form();
    form.save = true;

    auto entries = saved(play::write_report(f.request(form)));
    std::set<std::string> names;
    for (const auto& entry : entries) names.insert(entry.name);
    EXPECT_EQ(names,
              (std::set<std::string>{"report.txt", "save/top.sav", "save/slot/deep/inner.sav", "save/linked/shared.sav",
                                     "save/top-link.sav", "save/odd \xEF\xBF\xBD name.sav"}));
    // Equal sizes show no name was zipped twice, so each loop and repeated route ends in at most
    // one entry.
    EXPECT_EQ(entries.size(), names.size());
}

TEST(ReportArchive, OddLogsNeverHangOrCrashAReport) {
    ReportFixture f;
    ASSERT_EQ(::mkfifo((f.root / "pipe.log").c_str(), 0600), 0);
    // Invalid bytes in the version line, the GPU line and a plain line, each to come out as EF BF
    // BD in report.txt.
    write_file(f.root / "bad.log", "qor: QOR Zarore 2.\xC3(0\nqor: window: Vulkan on GPU \xFF\nlast \xFF line\n");
    struct Case {
        const char* what;
        fs::path log;
        std::string facts;  // the version and GPU lines
        std::string crash_tail;  // what follows the crash block's heading
        std::vector<std::string> entries;
    };
    // What a log that cannot be read as a file gives: unknown version, no GPU.
    const std::string no_facts = "\r\nVersion: unknown\r\nGPU: -\r\n";
    // A pipe, a device, a folder and a missing file give no log.txt and an empty crash tail, just
    // the CR LF after the heading; the bad file is attached and its lines come through with EF BF
    // BD and CR LF endings.
    const std::vector<Case> cases = {
        {"a named pipe", f.root / "pipe.log", no_facts, "\r\n", {"report.txt"}},
        {"a device", "/dev/zero", no_facts, "\r\n", {"report.txt"}},
        {"a folder", f.root.path(), no_facts, "\r\n", {"report.txt"}},
        {"a missing file", f.root / "missing.log", no_facts, "\r\n", {"report.txt"}},
        {"invalid UTF-8",
         f.root / "bad.log",
         "\r\nVersion: 2.\xEF\xBF\xBD(0\r\nGPU: GPU \xEF\xBF\xBD\r\n",
         "qor: QOR Zarore 2.\xEF\xBF\xBD(0\r\nqor: window: Vulkan on GPU \xEF\xBF\xBD\r\nlast \xEF\xBF\xBD line\r\n",
         {"report.txt", "log.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportForm form = empty_form();
        form.log = true;
        // A crash code is set so every case also shows the crash block.
        form.crashCode = 1;
        // Each case clears the reports folder so the zip it writes is the only one there.
        fs::remove_all(f.reports());
        auto entries = saved(play::write_report(f.request(form, c.log)));
        EXPECT_EQ(names_of(entries), c.entries);
        const std::string text = entry_bytes(entries, "report.txt");
        EXPECT_NE(text.find(c.facts), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("The log's last lines:\r\n" + c.crash_tail)) << text;
    }
}

TEST(ReportArchive, ALargeLogGivesFactsFromItsStartAndCrashLinesFromItsEnd) {
    ReportFixture f;
    // kLog first, then 1000-character filler lines until past 20 MiB (20u << 20), then 14 numbered
    // lines.
    std::string log = kLog;
    const std::string filler(1000, 'x');
    while (log.size() < (20u << 20)) log += filler + "\n";
    log += numbered_lines(1, 14);
    write_file(f.install / "logs" / "qor_1.log", log);
    ReportForm form = empty_form();
    form.log = true;
    form.crashCode = -11;

    auto entries = saved(play::write_report(f.request(form, f.install / "logs" / "qor_1.log")));
    // log.txt holds the whole log, not a cut of it.
    EXPECT_EQ(entry_bytes(entries, "log.txt").size(), log.size());
    const std::string text = entry_bytes(entries, "report.txt");
    // The facts still come from kLog at the very start, megabytes before the end.
    EXPECT_NE(text.find("\r\nVersion: 2.2.0-r14\r\nGPU: NVIDIA GeForce RTX 3060\r\n"), std::string::npos);
    EXPECT_TRUE(
        text.ends_with("last lines:\r\nline 3\r\nline 4\r\nline 5\r\nline 6\r\nline 7\r\nline 8\r\nline 9\r\n"
                       "line 10\r\nline 11\r\nline 12\r\nline 13\r\nline 14\r\n"));
}

TEST(ReportArchive, AHugeTextIsReportedWhole) {
    ReportFixture f;
    ReportForm form = empty_form();
    // Multi-byte and control characters in an answer are written unchanged.
    form.kind = "Other \xE2\x80\xA8 \x01\x7F";
    // 10 MiB of text (10 << 20) must appear whole in report.txt.
    form.text = std::string(10 << 20, 'w');
    auto entries = saved(play::write_report(f.request(form)));
    const std::string text = entry_bytes(entries, "report.txt");
    EXPECT_NE(text.find("What's wrong: Other \xE2\x80\xA8 \x01\x7F\r\n"), std::string::npos);
    // The text is followed by CR LF, the blank line and the Version line, so nothing is cut from
    // it.
    EXPECT_NE(text.find("What happened:\r\n" + form.text + "\r\n\r\nVersion: unknown"), std::string::npos);
}

TEST(ReportArchive, ReportsInTheSameSecondGetDistinctNames) {
    ReportFixture f;
    // Three reports with the same kMoment: the first takes the plain name, the next two get -2 and
    // -3.
    for (int i = 0; i < 3; ++i) {
        ReportForm form = empty_form();
        form.text = "report " + std::to_string(i);
        auto entries = saved(play::write_report(f.request(form)));
        // Each zip holds its own text, so a later report does not overwrite an earlier one.
        EXPECT_NE(entry_bytes(entries, "report.txt").find("report " + std::to_string(i)), std::string::npos);
    }
    EXPECT_EQ(f.reports_listing(),
              (std::vector<std::string>{"qor_report_2026-12-12_061932-2.zip", "qor_report_2026-12-12_061932-3.zip",
                                        "qor_report_2026-12-12_061932.zip"}));
}

TEST(ReportArchive, TheStampIsTheUtcMomentZeroPadded) {
    struct Case {
        std::uint64_t seconds;
        const char *time, *stamp;
    };
    // The epoch, the test's moment, a leap day and the last second of year 9999; the year is
    // padded to four digits and every other field to two.
    for (const Case& c : {Case{0, "1970-01-01 00:00:00", "1970-01-01_000000"},
                          Case{kMoment, "2026-12-12 06:19:32", "2026-12-12_061932"},
                          Case{951782400, "2000-02-29 00:00:00", "2000-02-29_000000"},
                          Case{253402300799, "9999-12-31 23:59:59", "9999-12-31_235959"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(play::report_time_text(c.seconds), c.time);
        EXPECT_EQ(play::report_stamp(c.seconds), c.stamp);
    }
}

TEST(ReportArchive, SaveFoldersBeyondTheFormatsLimitsAreRefusedAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& save)> fill;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a 4 GiB file",
         [](const fs::path& save) {
             write_file(save / "huge.sav", "");
             // std::uint64_t{4} << 30 is exactly 4 GiB; the shift is done in 64 bits, since 4 <<
             // 30 in int would overflow.
             fs::resize_file(save / "huge.sav", std::uint64_t{4} << 30);  // sparse: nothing is read
         },
         "couldn't save the report (it would reach 4 GiB, more than a zip file can hold)"},
        {"65,535 files, with report.txt one entry too many",
         [](const fs::path& save) {
             // Two real files and hard links to them in turn: 2 + 65,533 links give 65,535 save
             // entries, so with report.txt the zip would need 65,536.
             write_file(save / "a", "");
             write_file(save / "b", "");
             // A file takes at most 65,000 links.
             for (int i = 2; i < 65535; ++i) fs::create_hard_link(save / (i % 2 ? "a" : "b"), save / std::to_string(i));
         },
         "couldn't save the report (it would hold more than 65,535 files, more than a zip file can)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportFixture f;
        c.fill(f.install / "save");
        ReportForm form = empty_form();
        form.save = true;
        auto result = play::write_report(f.request(form));
        // The refusal comes back as an error with the exact text, and no zip or temporary may be
        // left in reports.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(f.reports_listing().empty());
    }
}

TEST(ReportArchive, AWriteThatFailsHalfwayLeavesNoTornZip) {
    ReportFixture f;
    // 3 MiB of save (3 << 20) against a 1 MiB file-size limit makes the write fail part way.
    write_file(f.install / "save" / "big.sav", std::string(3 << 20, 's'));
    // An earlier report already has the plain name; it must stay byte for byte.
    write_file(f.reports() / kZipName, "an earlier report");
    ReportForm form = empty_form();
    form.save = true;
    // A child whose files may not grow past 1 MiB: the write fails in the middle.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, crossing the limit makes the write fail with an error instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits both 1 MiB for files this child writes.
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto result = play::write_report(f.request(form));
        // The child's exit status carries the verdict; the error must start with the system's
        // "File too large" text inside the report prefix.
        const bool expected = !result && result.error().starts_with("couldn't save the report (File too large");
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The failed report leaves neither its temporary nor a -2 zip; only the earlier one remains.
    EXPECT_EQ(f.reports_listing(), std::vector<std::string>{kZipName});  // no temporary, no second zip
    EXPECT_EQ(read_file(f.reports() / kZipName), "an earlier report");
}

TEST(ReportArchive, AReportsFolderThatCannotBeMadeAnswersTheSystemsText) {
    ReportFixture f;
    // A file where the reports folder should go makes creating it fail.
    write_file(f.install / "reports", "a file where the folder goes");
    auto result = play::write_report(f.request(empty_form()));
    ASSERT_FALSE(result);
    // Here the error is the system's text with its code alone, without the couldn't save the
    // report prefix.
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}
