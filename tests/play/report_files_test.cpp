// The report commands through the real dispatcher (qor-invoke), with a
// desktop of the test's own noting what it was asked to open.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report_zip_readers.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Turns a string into a quoted, escaped JSON string literal, so that paths with spaces, quotes or
// backslashes can be spliced into the hand-built argument objects below.
std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

// Builds the single JSON argument that each command takes: the install folder plus one more key
// naming the file. For example, key "zip" with path /r/a.zip gives
// {"install":"…","zip":"/r/a.zip"}.
std::string args_of(const fs::path& install, const char* key, const std::string& path) {
    return "{\"install\":" + json_text(install.string()) + ",\"" + key + "\":" + json_text(path) + "}";
}

// The desktop's environment without a file manager on the session bus, so
// a report is shown by opening its folder.
std::vector<std::pair<std::string, std::string>> env_of(const FakeDesktop& desktop) {
    auto env = desktop.env();
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qor-bus");
    return env;
}

// What the desktop was asked to open; nothing at all when `expected` is
// empty (given the time a launch would take to show).
void expect_opened(const FakeDesktop& desktop, const std::string& expected) {
    // A non-empty expectation is compared against the whole record, so callers include the
    // trailing line feed that each open leaves.
    if (!expected.empty()) {
        EXPECT_EQ(desktop.opened(), expected);
        return;
    }
    // When nothing should open there is no event to wait for. The check waits 300 ms, long enough
    // for a stray launch to have written its record, then requires that no record file exists and
    // prints its contents if one does.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(desktop.opened_file())) << read_file(desktop.opened_file());
}

}  // namespace

// Each case gets a fresh FakeDesktop, so one case's record cannot satisfy the next. The doubled
// and trailing slashes in the second case must resolve to the same screenshot. show_report opens
// the reports folder, not the zip itself.
TEST(ReportFiles, AFileDirectlyInItsFolderOpensWrittenAnyWay) {
    TempDir root;
    const fs::path install = root / "install";
    write_file(install / "screenshots" / "shot 1.txt", "a screenshot");  // the extension plays no part
    write_file(install / "reports" / "qor_report_1.zip", "zip");
    struct Case {
        const char* command;
        const char* key;
        std::string path;
        std::string opened;
    };
    const std::string shot = (install / "screenshots" / "shot 1.txt").string();
    const std::string report = (install / "reports" / "qor_report_1.zip").string();
    // The last field is what the desktop must record: the screenshot itself for open_shot, but the
    // folder holding the zip for show_report, even when the zip path has a trailing slash.
    const std::vector<Case> cases = {
        {"open_shot", "path", shot, shot},
        {"open_shot", "path", (install / "screenshots").string() + "//shot 1.txt/", shot},
        {"show_report", "zip", report, (install / "reports").string()},
        {"show_report", "zip", report + "/", (install / "reports").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        FakeDesktop desktop;
        // On success both commands print "ok null" and nothing else, since they return no value.
        auto run = run_qor_invoke({c.command, args_of(install, c.key, c.path)}, env_of(desktop));
        EXPECT_EQ(run.out, "ok null\n");
        expect_opened(desktop, c.opened + "\n");
    }
}

TEST(ReportFiles, AnythingElseIsRefusedAndNothingOpens) {
    TempDir root;
    const fs::path install = root / "install";
    write_file(install / "screenshots" / "deeper" / "s.png", "png");
    write_file(install / "reports" / "deeper" / "r.zip", "zip");
    write_file(root / "other" / "screenshots" / "s.png", "png");
    write_file(root / "other" / "reports" / "r.zip", "zip");
    write_file(install / "secret.txt", "not a file to open");
    // The link's name sits directly in screenshots, but it points out to secret.txt, so it must
    // still be refused.
    fs::create_symlink(install / "secret.txt", install / "screenshots" / "link.png");
    struct Case {
        const char* command;
        const char* key;
        std::string path;
        const char* error;
    };
    const std::string shots = (install / "screenshots").string();
    const std::string reports = (install / "reports").string();
    // The cases cover a file one level too deep, the same layout under another root, a missing
    // file, and ".." escapes, including one that first steps into deeper. Each command answers
    // with its single error text whatever the reason.
    const std::vector<Case> cases = {
        {"open_shot", "path", shots + "/deeper/s.png", "not a screenshot"},
        {"open_shot", "path", (root / "other" / "screenshots" / "s.png").string(), "not a screenshot"},
        {"open_shot", "path", shots + "/missing.png", "not a screenshot"},
        {"open_shot", "path", shots + "/../secret.txt", "not a screenshot"},
        {"open_shot", "path", shots + "/link.png", "not a screenshot"},
        {"open_shot", "path", shots + "/deeper/../../secret.txt", "not a screenshot"},
        {"show_report", "zip", reports + "/deeper/r.zip", "not a report"},
        {"show_report", "zip", (root / "other" / "reports" / "r.zip").string(), "not a report"},
        {"show_report", "zip", reports + "/missing.zip", "not a report"},
        {"show_report", "zip", reports + "/../secret.txt", "not a report"},
    };
    // One desktop serves every case, because none may open anything; a single empty record checked
    // after the loop proves that for all of them.
    FakeDesktop desktop;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        auto run = run_qor_invoke({c.command, args_of(install, c.key, c.path)}, env_of(desktop));
        EXPECT_EQ(run.out, std::string("err ") + c.error + "\n");
    }
    expect_opened(desktop, "");
}

namespace {

const std::string kFormStart = std::string("https://github.com/") + QOR_REPOSITORY + "/issues/new?template=bug.yml";

// An install with two game logs: qor_new.log is the newest.
fs::path install_with_logs(const TempDir& root) {
    const fs::path install = root / "install";
    // The expected form takes the version from the first line and the device name from the window
    // line, with the parenthesised API suffix left out.
    write_file(install / "logs" / "qor_new.log",
               "qor: QOR Zarore 2.2.0-r14\nqor: window: Vulkan on NVIDIA GeForce RTX 3060 (API 1.3.277)\nbye\n");
    write_file(install / "logs" / "qor_old.log", "qor: QOR Zarore 2.1.0\n");
    // qor_new.log is written first, so without these explicit times it could count as the older
    // file. Setting both times relative to now makes "newest" a matter of modification time only.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(install / "logs" / "qor_old.log", now - std::chrono::hours(2));
    fs::last_write_time(install / "logs" / "qor_new.log", now - std::chrono::hours(1));
    return install;
}

// send is optional so that a case can leave the key out entirely. form is spliced in unquoted, so
// it must already be JSON text, and saves is always "install".
std::string report_args(const fs::path& install, const std::string& form, std::optional<bool> send) {
    std::string args = "{\"install\":" + json_text(install.string()) + ",\"saves\":\"install\",\"form\":" + form;
    if (send) args += std::string(",\"send\":") + (*send ? "true" : "false");
    return args + "}";
}

// The answers a player would give: log is true, so the report attaches a game log, while the save
// folder and the build log stay out.
const char* const kAnswers =
    R"({"kind":"Crash","often":"Always","text":"It froze","log":true,"save":false,"buildLog":false})";

}  // namespace

TEST(ReportCommands, SaveReportReadsTheNewestLogAndOpensTheFormOnlyWhenAsked) {
    // The form address expected from kAnswers with qor_new.log. The title is the kind, ": " and
    // the text, and version and pc come from the newest log, not from qor_old.log.
    const std::string newest_form = kFormStart +
                                    "&title=Crash%3A%20It%20froze&what=It%20froze&often=Always&version=2.2.0-r14"
                                    "&pc=NVIDIA%20GeForce%20RTX%203060";
    struct Case {
        const char* what;
        bool send;
        std::optional<std::string> report_open;
        std::string opened;
    };
    // Only the exact value "0" keeps the form from opening. Unset, empty and "00" all still open
    // it, and a report that is not sent never opens it.
    const std::vector<Case> cases = {
        {"send", true, std::nullopt, newest_form + "\n"},
        {"send, QOR_REPORT_OPEN empty", true, "", newest_form + "\n"},
        {"send, QOR_REPORT_OPEN \"00\"", true, "00", newest_form + "\n"},
        {"send, QOR_REPORT_OPEN \"0\"", true, "0", ""},
        {"not sent", false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const fs::path install = install_with_logs(root);
        FakeDesktop desktop;
        auto env = env_of(desktop);
        if (c.report_open) env.emplace_back("QOR_REPORT_OPEN", *c.report_open);
        ScopedEnv report_open("QOR_REPORT_OPEN", std::nullopt);  // the child gets only what the case gives

        auto run = run_qor_invoke({"save_report", report_args(install, kAnswers, c.send)}, env);

        // On success the output is "ok " followed by the zip path as a JSON string. substr(3)
        // drops "ok " so that the rest parses as JSON.
        ASSERT_TRUE(run.out.starts_with("ok \"")) << run.out;
        const fs::path zip = nlohmann::json::parse(run.out.substr(3)).get<std::string>();
        EXPECT_EQ(zip.parent_path(), install / "reports");
        EXPECT_TRUE(zip.filename().string().starts_with("qor_report_")) << zip;
        // The archive must pass all three readers and hold exactly report.txt followed by the
        // newest log's bytes, unchanged.
        auto entries = read_with_three_readers(zip);
        ASSERT_EQ(names_of(entries), (std::vector<std::string>{"report.txt", "log.txt"}));
        EXPECT_EQ(entries[1].bytes, read_file(install / "logs" / "qor_new.log"));
        expect_opened(desktop, c.opened);
    }
}

TEST(ReportCommands, ACrashLogThatIsGoneGivesNoFactsAndNoOtherLog) {
    TempDir root;
    const fs::path install = install_with_logs(root);
    // The form names a crash log that no longer exists and leaves every answer empty. The report
    // must not fall back to the newest game log, neither for its facts nor as an attachment.
    const std::string form = R"({"kind":"","often":"","text":"","log":true,"save":false,"buildLog":false,"crashLog":)" +
                             json_text((install / "logs" / "qor_gone.log").string()) + R"(,"crashCode":-1073741819})";
    auto run = run_qor_invoke({"save_report", report_args(install, form, false)}, {{"QOR_REPORT_OPEN", "0"}});
    ASSERT_TRUE(run.out.starts_with("ok \"")) << run.out;
    auto entries = read_with_three_readers(nlohmann::json::parse(run.out.substr(3)).get<std::string>());
    ASSERT_EQ(names_of(entries), std::vector<std::string>{"report.txt"});
    const std::string& text = entries[0].bytes;
    // The report text uses CRLF line ends. Without a readable log the version reads "unknown", the
    // GPU "-", and nothing is attached.
    EXPECT_NE(text.find("\r\nVersion: unknown\r\nGPU: -\r\n"), std::string::npos) << text;
    EXPECT_TRUE(
        text.ends_with("Attached: -\r\n\r\nThe game closed unexpectedly (exit code -1073741819). "
                       "The log's last lines:\r\n\r\n"))
        << text;
}

// The form lacks "often" and the other fields, so it does not parse. The error must name the first
// missing field, and the reports folder must not even be created.
TEST(ReportCommands, SaveReportRefusesAFormThatDoesNotReadAndSavesNothing) {
    TempDir root;
    const fs::path install = install_with_logs(root);
    auto run =
        run_qor_invoke({"save_report", report_args(install, R"({"kind":"Crash"})", true)}, {{"QOR_REPORT_OPEN", "0"}});
    EXPECT_TRUE(run.out.starts_with("err ")) << run.out;
    EXPECT_NE(run.out.find("often"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(install / "reports"));
}

TEST(ReportCommands, OpenReportGithubFillsTheFormFromTheLogItWouldRead) {
    TempDir root;
    const fs::path install = install_with_logs(root);
    // crash.log lies outside logs and carries a different version and device than any game log.
    // The second case must take both from it rather than from qor_new.log.
    write_file(root / "crash.log", "qor: QOR Zarore 2.2.1\nqor: window: Vulkan on AMD Radeon RX 6600\n");
    const std::string crash_form =
        R"({"kind":"","often":"","text":"","log":false,"save":false,"buildLog":false,"crashLog":)" +
        json_text((root / "crash.log").string()) + R"(,"crashCode":139})";
    struct Case {
        const char* what;
        std::string form;
        std::optional<std::string> report_open;
        std::string opened;
    };
    // With kind and text empty, the title falls back to "Bug" and what becomes the crash sentence.
    // The first case reads the newest game log, as save_report would.
    const std::vector<Case> cases = {
        {"the newest log", kAnswers, std::nullopt,
         kFormStart + "&title=Crash%3A%20It%20froze&what=It%20froze&often=Always&version=2.2.0-r14"
                      "&pc=NVIDIA%20GeForce%20RTX%203060\n"},
        {"the crash's log", crash_form, std::nullopt,
         kFormStart + "&title=Bug&what=The%20game%20closed%20unexpectedly%20%28exit%20code%20139%29.&often="
                      "&version=2.2.1&pc=AMD%20Radeon%20RX%206600\n"},
        {"QOR_REPORT_OPEN \"0\"", kAnswers, "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        auto env = env_of(desktop);
        if (c.report_open) env.emplace_back("QOR_REPORT_OPEN", *c.report_open);
        ScopedEnv report_open("QOR_REPORT_OPEN", std::nullopt);
        const std::string args = "{\"install\":" + json_text(install.string()) + ",\"form\":" + c.form + "}";

        auto run = run_qor_invoke({"open_report_github", args}, env);

        EXPECT_EQ(run.out, "ok null\n");
        expect_opened(desktop, c.opened);
    }
    EXPECT_FALSE(fs::exists(install / "reports"));  // nothing is saved
}

namespace {

// The names in the reports folder that are temporaries, sorted.
std::vector<std::string> temporaries_in(const fs::path& reports) {
    std::vector<std::string> names;
    // The error_code overload makes a missing reports folder give an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reports, ec))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    // The names are sorted so the result can be compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Starts save_report with the save folder attached and kills it while it
// writes its zip. The killed writer's process id; none when every try
// finished before the kill came.
std::optional<int> kill_a_report_being_saved(const fs::path& install) {
    const std::string form = R"({"kind":"Crash","often":"Always","text":"","log":false,"save":true,"buildLog":false})";
    // Up to five tries are made, because a save may finish before the kill lands.
    for (int attempt = 0; attempt < 5; ++attempt) {
        platform::ChildSpec spec;
        spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
        spec.args = {"save_report", report_args(install, form, false)};
        spec.env_add = {{"QOR_REPORT_OPEN", "0"}};
        auto child = platform::spawn_child(spec);
        if (!child) return std::nullopt;
        // A writer's temporary carries its process id between ".tmp-" and the next "-", so this
        // mark matches this child's file and no one else's.
        const std::string mark = ".tmp-" + std::to_string(child->pid) + "-";
        const auto writing = [&] {
            for (const auto& name : temporaries_in(install / "reports"))
                if (name.find(mark) != std::string::npos) return true;
            return false;
        };
        // The wait ends as soon as this child's temporary appears or the child has already exited
        // (state 'Z'), with a cap of 60 seconds.
        wait_until([&] { return writing() || process_state(child->pid) == 'Z'; }, std::chrono::seconds(60));
        ::kill(child->pid, SIGKILL);
        // Reaps the child, so that its id no longer names a live process when the next save
        // decides what to clear.
        platform::wait_child(*child);
        // A try counts only if the temporary is still there after the kill. Otherwise the child
        // had already finished, and the loop tries again.
        if (writing()) return child->pid;
    }
    return std::nullopt;
}

}  // namespace

TEST(ReportCommands, TheNextSaveClearsWhatKilledSavesLeft) {
    TempDir root;
    const fs::path install = install_with_logs(root);
    const fs::path reports = install / "reports";
    // The large save folder makes writing the zip slow enough for the kill to catch the temporary
    // in place.
    write_file(install / "save" / "big.sav", "");
    // The shift gives 64 MiB (1 << 26 bytes). Extending an empty file leaves a hole rather than
    // written data.
    fs::resize_file(install / "save" / "big.sav", std::uint64_t{64} << 20);  // sparse: quick to make
    // A process id with no running process behind it, so temporaries named with it look left
    // behind by a writer that died.
    const std::string dead = std::to_string(ended_pid());
    // These are what clearing must leave alone: a temporary whose name is not a report's, and one
    // carrying this test process's own id, which is still alive.
    const std::vector<std::string> kept{
        ".notes.txt.tmp-" + dead + "-0",  // no report's
        ".qor_report_2026-01-01_000000.zip.tmp-" + std::to_string(::getpid()) + "-0",  // its writer still runs
    };
    for (const auto& name : kept) write_file(reports / name, "x");
    // This earlier leftover from a dead writer must be gone after the next save, together with the
    // killed writer's temporary.
    write_file(reports / (".qor_report_2026-01-01_000000-2.zip.tmp-" + dead + "-7"), "an earlier killed save");

    const auto killed = kill_a_report_being_saved(install);
    ASSERT_TRUE(killed) << "every save ended before it could be killed";

    auto run = run_qor_invoke({"save_report", report_args(install, kAnswers, false)}, {{"QOR_REPORT_OPEN", "0"}});
    ASSERT_TRUE(run.out.starts_with("ok \"")) << run.out;
    // The list is written in sorted order (".notes" before ".qor"), so equality means exactly the
    // kept names survive.
    EXPECT_EQ(temporaries_in(reports), kept);
    const fs::path zip = nlohmann::json::parse(run.out.substr(3)).get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(zip));
}
