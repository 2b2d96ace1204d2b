// show_report and open_shot through the real dispatcher (qor-invoke), with a
// desktop of the test's own noting what it was asked to open.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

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

}  // namespace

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
    const std::vector<Case> cases = {
        {"open_shot", "path", shot, shot},
        {"open_shot", "path", (install / "screenshots").string() + "//shot 1.txt/", shot},
        {"show_report", "zip", report, (install / "reports").string()},
        {"show_report", "zip", report + "/", (install / "reports").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        FakeDesktop desktop;
        auto run = run_qor_invoke({c.command, args_of(install, c.key, c.path)}, env_of(desktop));
        EXPECT_EQ(run.out, "ok null\n");
        EXPECT_EQ(desktop.opened(), c.opened + "\n");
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
    fs::create_symlink(install / "secret.txt", install / "screenshots" / "link.png");
    struct Case {
        const char* command;
        const char* key;
        std::string path;
        const char* error;
    };
    const std::string shots = (install / "screenshots").string();
    const std::string reports = (install / "reports").string();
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
    FakeDesktop desktop;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        auto run = run_qor_invoke({c.command, args_of(install, c.key, c.path)}, env_of(desktop));
        EXPECT_EQ(run.out, std::string("err ") + c.error + "\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what was launched has written by now
    EXPECT_FALSE(fs::exists(desktop.opened_file()));
}
