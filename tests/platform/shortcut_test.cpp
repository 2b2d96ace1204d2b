// set_shortcut writes Desktop Entries; GIO's own launcher runs them, so the
// test sees exactly the program and folder a desktop would start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// A user with a home, data and config folder of its own.
struct FakeUser {
    // Declared first, so it exists before the ScopedEnv members below use its path; only the home
    // folder is created, leaving data and config folders to whatever needs them.
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    FakeUser() { fs::create_directories(dir / "home"); }
};

// The name every entry gets, on the desktop and in the applications folder alike.
const char* kFileName = "Tamberlin 4 Zarore.desktop";

// Runs the entry with `gio launch`; answers what the target saw: its own
// path ($0) and its working folder, one per line.
std::string launch(const fs::path& entry, const fs::path& report) {
    // gio runs the entry the way a desktop would; the report path reaches the target through its
    // environment. The target may not be done when gio exits, so the report is waited for before
    // it is read.
    platform::ChildSpec spec;
    spec.program = "gio";
    spec.args = {"launch", entry.string()};
    spec.env_add = {{"QOR_TEST_REPORT", report.string()}};
    EXPECT_EQ(run_tool(spec, 30s).exit_code, 0);
    wait_until([&] { return fs::exists(report); }, kPatience);
    return read_file(report);
}

}  // namespace

// Each folder name carries characters with meaning to the shell or to Desktop Entry fields
// (quotes, $, backticks, backslash, %, field codes, separators, a tab and non-ASCII bytes). The
// target must still see its exact path as $0 and its own folder as working folder. The last name
// is split into two literals so that the hex escape does not take the following 'b' as another hex
// digit.
TEST(SetShortcut, TheDesktopRunsExactlyTheTarget) {
    const std::vector<std::string> folder_names{
        "plain",
        "with spaces",
        "quote \" and ' marks",
        "dollar $HOME and `tick`",
        "back\\slash and 100% and %f",
        "semi;colon & (paren) <angle> |pipe| ~tilde #hash *star ?q",
        "t\xC3\xA4"
        "b\there",
    };
    for (const auto& name : folder_names) {
        SCOPED_TRACE(name);
        FakeUser user;
        const fs::path target = user.dir / "games" / name / "run me.sh";
        // Writes its report under a temporary name first so the test never reads half of it.
        write_script(target,
                     "#!/bin/sh\n{ printf '%s\\n' \"$0\"; pwd; } > \"$QOR_TEST_REPORT.part\"\n"
                     "mv \"$QOR_TEST_REPORT.part\" \"$QOR_TEST_REPORT\"\n");

        ASSERT_TRUE(platform::set_shortcut(platform::ShortcutPlace::Desktop, true, target, user.dir / "icon.png"));

        const fs::path entry = user.dir / "home" / "Desktop" / kFileName;
        ASSERT_TRUE(fs::is_regular_file(entry));
        // The test requires the entry to be executable by its owner.
        EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(launch(entry, user.dir / "report.txt"),
                  target.string() + "\n" + target.parent_path().string() + "\n");
    }
}

// A start menu entry goes to $XDG_DATA_HOME/applications and nowhere else. Writing again replaces
// it, and removing an entry that is already gone, or was never made, still succeeds.
TEST(SetShortcut, PlacesAndRemoval) {
    FakeUser user;
    const fs::path target = user.dir / "launcher" / "qor-zarore";
    write_script(target, "#!/bin/sh\n");
    const fs::path desktop_entry = user.dir / "home" / "Desktop" / kFileName;
    const fs::path menu_entry = user.dir / "data" / "applications" / kFileName;

    ASSERT_TRUE(platform::set_shortcut(platform::ShortcutPlace::StartMenu, true, target, user.dir / "icon.png"));
    ASSERT_TRUE(fs::is_regular_file(menu_entry));
    EXPECT_FALSE(fs::exists(desktop_entry));
    const std::string text = read_file(menu_entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nIcon=" + (user.dir / "icon.png").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=" + target.parent_path().string() + "\n"), std::string::npos) << text;

    // Creating again replaces the entry; removing twice succeeds both times.
    EXPECT_TRUE(platform::set_shortcut(platform::ShortcutPlace::StartMenu, true, target, user.dir / "other.png"));
    EXPECT_NE(read_file(menu_entry).find("Icon=" + (user.dir / "other.png").string()), std::string::npos);
    EXPECT_TRUE(platform::set_shortcut(platform::ShortcutPlace::StartMenu, false, target, {}));
    EXPECT_FALSE(fs::exists(menu_entry));
    EXPECT_TRUE(platform::set_shortcut(platform::ShortcutPlace::StartMenu, false, target, {}));
    EXPECT_TRUE(platform::set_shortcut(platform::ShortcutPlace::Desktop, false, target, {}));
}

TEST(SetShortcut, TheUsersOwnDesktopFolderIsUsed) {
    FakeUser user;
    // $HOME in user-dirs.dirs must be expanded to the fake user's home.
    write_file(user.dir / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(platform::shortcut_folder(platform::ShortcutPlace::Desktop), user.dir / "home" / "Bureau");
    ASSERT_TRUE(platform::set_shortcut(platform::ShortcutPlace::Desktop, true, "/usr/bin/true", "/icon.png"));
    EXPECT_TRUE(fs::is_regular_file(user.dir / "home" / "Bureau" / kFileName));
}

// A blocked applications folder and a target with a byte that is invalid in UTF-8 must both give
// the same error and leave no entry behind.
TEST(SetShortcut, FailuresAreReportedAndLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(const FakeUser&)> arrange;
        fs::path target;
    };
    const std::vector<Case> cases{
        {"the applications folder is a file",
         [](const FakeUser& user) { write_file(user.dir / "data" / "applications", "x"); }, "/usr/bin/true"},
        {"a target that is not UTF-8", [](const FakeUser&) {}, fs::path("/games/bad\xFF/qor")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUser user;
        c.arrange(user);
        auto made = platform::set_shortcut(platform::ShortcutPlace::StartMenu, true, c.target, "/icon.png");
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), "couldn't make a shortcut");
        EXPECT_FALSE(fs::exists(user.dir / "data" / "applications" / kFileName));
    }
}
