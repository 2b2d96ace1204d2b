// The issue-form address and the test that a report or screenshot file lies
// directly in its folder.
#include <gtest/gtest.h>

#include "play/issue_form.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

const std::string kFormStart = std::string("https://github.com/") + QOR_REPOSITORY + "/issues/new?template=bug.yml";

// The arguments come in a different order from the struct's fields: often is second in ReportForm.
// The three attachment flags stay false and there is no crash log.
ReportForm form_of(std::string kind, std::string text, std::optional<std::int32_t> crash = std::nullopt,
                   std::string often = "") {
    return ReportForm{std::move(kind), std::move(often), std::move(text), false, false, false, std::nullopt, crash};
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// Only ASCII letters, digits and -_.~ pass unchanged. Every other byte, including each byte of a
// multi-byte UTF-8 character, NUL and 0xFF, becomes %XX in uppercase hex.
TEST(ReportForm, PercentEncodingGoesByteByByte) {
    EXPECT_EQ(play::percent_encode("AZaz09-_.~"), "AZaz09-_.~");
    EXPECT_EQ(play::percent_encode("a b\nc+&=%/?#"), "a%20b%0Ac%2B%26%3D%25%2F%3F%23");
    EXPECT_EQ(play::percent_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(play::percent_encode("\xF0\x9F\x8E\xAE"), "%F0%9F%8E%AE");
    EXPECT_EQ(play::percent_encode(std::string("\0\x7F\xFF", 3)), "%00%7F%FF");
    EXPECT_EQ(play::percent_encode(""), "");
}

TEST(ReportForm, TheIssueFormAddress) {
    // a80 holds 79 characters, so the first two-byte character is the 80th. The title keeps one é,
    // while what keeps both.
    const std::string a80 = repeated("a", 79);
    const std::string text5000 = repeated("0123456789", 500);
    struct Case {
        const char* what;
        ReportForm form;
        std::string version, gpu;
        std::string title, what_text, often;  // encoded
    };
    // The title is the kind (or "Bug") followed by ": " and the first 80 characters of the text,
    // or just the kind when the text is empty. A crash sentence comes before the text, joined by
    // two line feeds, and counts toward the 4000-character limit. Example: the 45-character
    // sentence plus 2 line feeds leaves 3953 characters of text.
    const std::vector<Case> cases = {
        {"kind and text empty", form_of("", ""), "unknown", "", "Bug", "", ""},
        {"kind and text empty, a crash", form_of("", "", -1073741819), "unknown", "", "Bug",
         "The%20game%20closed%20unexpectedly%20%28exit%20code%20-1073741819%29.", ""},
        {"a kind, a 100-character text, how often", form_of("Sound", repeated("x", 100), std::nullopt, "Sometimes"),
         "2.2.0", "NVIDIA GeForce RTX 3060", "Sound%3A%20" + repeated("x", 80), repeated("x", 100), "Sometimes"},
        {"the 80th character is two bytes", form_of("Bug", a80 + "\xC3\xA9\xC3\xA9"), "unknown", "",
         "Bug%3A%20" + a80 + "%C3%A9", a80 + "%C3%A9%C3%A9", ""},
        {"a 5000-character text with a crash code: 4000 characters in all", form_of("", text5000, 139), "unknown", "",
         "Bug%3A%20" + text5000.substr(0, 80),
         "The%20game%20closed%20unexpectedly%20%28exit%20code%20139%29.%0A%0A" +
             text5000.substr(0, 4000 - std::string("The game closed unexpectedly (exit code 139).\n\n").size()),
         ""},
        {"4000 characters of two bytes each", form_of("", repeated("\xC3\xA9", 4100)), "unknown", "",
         "Bug%3A%20" + repeated("%C3%A9", 80), repeated("%C3%A9", 4000), ""},
        {"line feeds stay single", form_of("Crash", "one\r\ntwo\nthree"), "unknown", "",
         "Crash%3A%20one%0D%0Atwo%0Athree", "one%0D%0Atwo%0Athree", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play::issue_form_url(c.form, c.version, c.gpu),
                  kFormStart + "&title=" + c.title + "&what=" + c.what_text + "&often=" + c.often +
                      "&version=" + play::percent_encode(c.version) + "&pc=" + play::percent_encode(c.gpu));
    }
}

TEST(ReportForm, TheVersionAndGpuAreEncodedToo) {
    // The version and the GPU go through the same byte-by-byte encoding as the other fields.
    EXPECT_EQ(play::issue_form_url(form_of("", ""), "2.2.0 r\xC3\xA9", "AMD Radeon RX 6600"),
              kFormStart + "&title=Bug&what=&often=&version=2.2.0%20r%C3%A9&pc=AMD%20Radeon%20RX%206600");
}

TEST(ReportForm, ATenMegabyteTextMakesAnAddressOfBoundedLength) {
    // Ten MiB of one control byte still gives only 80 encoded characters of title and 4000 of
    // what.
    const std::string text(10 << 20, '\x01');
    const std::string address = play::issue_form_url(form_of("Crash", text), "unknown", "");
    EXPECT_EQ(address, kFormStart + "&title=Crash%3A%20" + repeated("%01", 80) + "&what=" + repeated("%01", 4000) +
                           "&often=&version=unknown&pc=");
}

TEST(ReportForm, CharactersAreCountedNotBytes) {
    // first_chars counts UTF-8 characters, not bytes. Two characters of "h\xC3\xA9llo" are three
    // bytes, and a four-byte character counts once. Asking for more characters than there are, or
    // for none, is fine.
    EXPECT_EQ(play::first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(play::first_chars("\xF0\x9F\x8E\xAE!", 1), "\xF0\x9F\x8E\xAE");
    EXPECT_EQ(play::first_chars("short", 80), "short");
    EXPECT_EQ(play::first_chars("", 3), "");
    EXPECT_EQ(play::first_chars("abc", 0), "");
}

TEST(ReportForm, AFileCountsOnlyDirectlyInItsFolder) {
    TempDir root;
    const fs::path install = root / "install";
    const fs::path reports = install / "reports";
    write_file(reports / "qor_report_1.zip", "zip");
    write_file(reports / "deeper" / "qor_report_2.zip", "zip");
    write_file(root / "other" / "reports" / "qor_report_3.zip", "zip");
    write_file(install / "secret.txt", "not a report");
    fs::create_directory(reports / "folder.zip");
    fs::create_symlink(install / "secret.txt", reports / "link-out.zip");
    fs::create_symlink(reports / "qor_report_1.zip", reports / "link-in.zip");
    const std::string r = reports.string();
    struct Case {
        std::string path;
        bool accepted;
    };
    // Accepted are the file under doubled, trailing or leading extra slashes, and a link that
    // stays inside. Refused are deeper files, other folders, missing files, a folder, any "." or
    // ".." part (even one that resolves back inside), a link out, a differently cased folder name,
    // the folder itself and the empty path.
    const std::vector<Case> cases = {
        {r + "/qor_report_1.zip", true},
        {r + "//qor_report_1.zip", true},
        {r + "/qor_report_1.zip/", true},
        {"/" + r + "/qor_report_1.zip", true},
        {r + "/link-in.zip", true},
        {r + "/deeper/qor_report_2.zip", false},
        {(root / "other" / "reports" / "qor_report_3.zip").string(), false},
        {r + "/missing.zip", false},
        {r + "/folder.zip", false},
        {r + "/../secret.txt", false},
        {r + "/../reports/qor_report_1.zip", false},
        {r + "/./qor_report_1.zip", false},
        {r + "/deeper/../qor_report_1.zip", false},
        {r + "/..", false},
        {r + "/link-out.zip", false},
        {install.string() + "/Reports/qor_report_1.zip", false},
        {r, false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(play::file_directly_in(reports, c.path).has_value(), c.accepted);
    }
    // The install written with a trailing separator names the same folder.
    EXPECT_EQ(play::file_directly_in(fs::path(install.string() + "/") / "reports", r + "/qor_report_1.zip"),
              fs::canonical(reports / "qor_report_1.zip"));
}

TEST(ReportForm, AReportsFolderThatIsALinkStillHoldsItsFiles) {
    TempDir root;
    write_file(root / "kept" / "qor_report_1.zip", "zip");
    fs::create_directories(root / "install");
    // reports is itself a link to kept, and a file in the linked folder still counts as directly
    // inside it.
    fs::create_directory_symlink(root / "kept", root / "install" / "reports");
    EXPECT_TRUE(
        play::file_directly_in(root / "install" / "reports", root / "install" / "reports" / "qor_report_1.zip"));
}

TEST(ReportForm, ShowReportAndOpenShotRefuseWithTheirOneMessage) {
    TempDir root;
    write_file(root / "install" / "reports" / "deeper" / "r.zip", "zip");
    write_file(root / "install" / "screenshots" / "deeper" / "s.png", "png");
    const fs::path install = root / "install";
    // Each command checks only its own folder. A report path is refused by open_shot, and a
    // screenshot path by show_report, each always with its one message.
    for (const fs::path& path : {install / "reports" / "deeper" / "r.zip", install / "reports" / "missing.zip",
                                 install / "screenshots" / "deeper" / "s.png"}) {
        SCOPED_TRACE(path);
        auto shown = play::show_report(install, path);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), "not a report");
        auto opened = play::open_shot(install, path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "not a screenshot");
    }
}
