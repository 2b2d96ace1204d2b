// Theme sheets on real folders: which files are listed and under what name,
// their order, and reading one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "play/themes.h"
#include "recording_host.h"
#include "test_support.h"

namespace qor::play {
// Readable entries in failure messages.
void PrintTo(const ThemeEntry& entry, std::ostream* out) { *out << "{" << entry.id << ", " << entry.name << "}"; }
}  // namespace qor::play

namespace qor::testing {
namespace {

using play::ThemeEntry;

// The built-in look, which list_themes puts first even when there is no folder. A sheet file whose
// stem is its id, such as derira.css, is never listed, and reading this id answers empty text.
const ThemeEntry kBuiltIn{"derira", "QOR Zarore"};

// Puts the built-in entry in front, so each expected list is written as the sheets alone. The
// vector is taken by value, so the insert works on the caller's copy.
std::vector<ThemeEntry> entries(std::vector<ThemeEntry> sheets) {
    sheets.insert(sheets.begin(), kBuiltIn);
    return sheets;
}

// Each case writes its sheets into a fresh folder and compares the whole listing against the
// table.
TEST(ThemeList, NamesAndOrderFollowTheSheets) {
    struct Sheet {
        std::string file;
        std::string text;
    };
    struct Case {
        std::string name;
        std::vector<Sheet> sheets;
        std::vector<ThemeEntry> expected;  // after the built-in entry
    };
    // A sheet's name comes only from its first line: once trimmed, that line must be exactly one
    // closed comment starting "name:" in lower case, with a value that is not blank. Otherwise the
    // id is shown. Sorting lowers both ASCII and other letters. For example, "Ωmega" lowers to
    // "ωmega", which sorts after "ωa" because 'a' < 'm'; plain byte order would put it first,
    // since 0xCE < 0xCF. An id must be lower case and at most 40 characters, and it must not be
    // "derira". The ".css" ending matches in any letter case.
    const std::vector<Case> cases{
        {"no sheets", {}, {}},
        {"letter case does not count in the order",
         {{"tovala.css", "/* name: Tovala */\n:root{}"},
          {"brindle.css", "/* name: brindle */\n"},
          {"belvane.css", "/* name: Belvane */"}},
         {{"belvane", "Belvane"}, {"brindle", "brindle"}, {"tovala", "Tovala"}}},
        {"letters beyond ASCII are lowered too",
         {{"omega.css", "/* name: \xCE\xA9mega */"},
          {"small.css",
           "/* name: \xCF\x89"
           "a */"}},
         {{"small",
           "\xCF\x89"
           "a"},
          {"omega", "\xCE\xA9mega"}}},
        {"sheets without a usable name go by their id",
         {{"capital.css", "/* Name: Capital */"},
          {"plain.css", "/* a colour sheet */\n"},
          {"empty.css", ""},
          {"blank-name.css", "/* name:   */"},
          {"second-line.css", "\n/* name: Second */"},
          {"unclosed.css", "/* name: Open"},
          {"short.css", "/**/"}},
         {{"blank-name", "blank-name"},
          {"capital", "capital"},
          {"empty", "empty"},
          {"plain", "plain"},
          {"second-line", "second-line"},
          {"short", "short"},
          {"unclosed", "unclosed"}}},
        {"the name line is trimmed, and so is its name",
         {{"a.css", "  /*name:Tight*/ \r\nbody{}"}, {"b.css", "\t/*   name:   Wide Open   */\n"}},
         {{"a", "Tight"}, {"b", "Wide Open"}}},
        {"file names that are no theme id",
         {{"Capital.css", "/* name: A */"},
          {"derira.css", "/* name: B */"},
          {std::string(41, 'a') + ".css", "/* name: C */"},
          {"dot.ted.css", ""},
          {"under_score.css", ""},
          {".css", ""},
          {"sheet.txt", ""},
          {"sheet.css.bak", ""},
          {"caps-ext.CSS", "/* name: Caps */"},
          {std::string(40, 'z') + ".Css", ""}},
         {{"caps-ext", "Caps"}, {std::string(40, 'z'), std::string(40, 'z')}}},
        {"a sheet that is not UTF-8 is left out",
         {{"bad.css", "/* name: B\xFF */"}, {"good.css", "/* name: Good */"}},
         {{"good", "Good"}}},
    };
    // SCOPED_TRACE names the failing case. The per-case TempDir keeps one case's sheets out of the
    // next case's listing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir themes;
        for (const auto& sheet : c.sheets) write_file(themes / sheet.file, sheet.text);
        EXPECT_EQ(play::list_themes(themes.path()), entries(c.expected));
    }
}

// Ties on the name keep the folder's own listing order, so the sort is stable. The expected order
// is read from the same directory_iterator, so the test holds whatever order the file system
// returns.
TEST(ThemeList, EqualNamesKeepTheirListingOrder) {
    TempDir themes;
    for (const char* id : {"one", "two", "three", "four"})
        write_file(themes / (std::string(id) + ".css"), "/* name: Same */");
    std::vector<ThemeEntry> listed_order;
    for (const auto& entry : fs::directory_iterator(themes.path()))
        listed_order.push_back({entry.path().stem().string(), "Same"});
    EXPECT_EQ(play::list_themes(themes.path()), entries(listed_order));
}

// A symlink to a regular sheet is kept and shows the target's name. Dangling, looping and folder
// links, a folder ending in ".css", a fifo and an oversized sheet are all dropped without an
// error.
TEST(ThemeList, OddEntriesAndLinksOnlyShortenTheList) {
    TempDir themes, outside;
    write_file(outside / "real.css", "/* name: Linked */");
    write_file(themes / "kept.css", "/* name: Kept */");
    fs::create_directory(themes / "folder.css");
    fs::create_symlink(outside / "real.css", themes / "linked.css");
    fs::create_symlink(outside / "missing.css", themes / "dangling.css");
    fs::create_symlink(themes / "loop.css", themes / "loop.css");
    fs::create_symlink(outside.path(), themes / "dirlink.css");
    ASSERT_EQ(::mkfifo((themes / "pipe.css").c_str(), 0600), 0);
    // 2 << 20 is 2,097,152 spaces after a valid name line; the sheet is still left out, so its
    // size alone excludes it.
    write_file(themes / "huge.css", "/* name: Huge */\n" + std::string(2 << 20, ' '));
    // run_unblocking is given the fifo's path and reports through `blocked` whether the listing
    // hung on it. Opening the pipe for reading would wait for a writer.
    auto listed = run_unblocking(themes / "pipe.css", [&] { return play::list_themes(themes.path()); });
    EXPECT_FALSE(listed.blocked);
    EXPECT_EQ(listed.result, entries({{"kept", "Kept"}, {"linked", "Linked"}}));
}

// A missing folder argument, a path that does not exist and a path that is a regular file all give
// only the built-in entry.
TEST(ThemeList, WithoutAFolderOnlyTheBuiltInLook) {
    EXPECT_EQ(play::list_themes(std::nullopt), entries({}));
    TempDir root;
    EXPECT_EQ(play::list_themes(root / "absent"), entries({}));
    write_file(root / "a-file", "x");
    EXPECT_EQ(play::list_themes(root / "a-file"), entries({}));
}

// "derira" answers empty text with or without a folder and never reads derira.css. The id is
// checked before the folder, so ".." without a folder answers "not a theme" and not "no themes
// folder". The id "caps" finds caps.CSS. OS failures carry errno in "(os error N)": 2 for a
// missing file, 21 for a folder, 22 for the fifo. The fifo is refused without blocking.
TEST(ThemeRead, AnswersTheSheetOrOneOfThreeErrors) {
    TempDir themes;
    write_file(themes / "tovala.css", "/* name: Tovala */\n:root { --bg: #123; }\n");
    write_file(themes / "derira.css", "/* a file the built-in look never reads */");
    write_file(themes / "caps.CSS", "x");
    fs::create_directory(themes / "folder.css");
    ASSERT_EQ(::mkfifo((themes / "pipe.css").c_str(), 0600), 0);
    struct Case {
        std::optional<fs::path> folder;
        std::string id;
        std::string expected;  // the text, or "err <message>"
    };
    const std::vector<Case> cases{
        {themes.path(), "tovala", "/* name: Tovala */\n:root { --bg: #123; }\n"},
        {themes.path(), "derira", ""},
        {std::nullopt, "derira", ""},
        {std::nullopt, "tovala", "err no themes folder"},
        {themes.path(), "", "err not a theme"},
        {themes.path(), "Tovala", "err not a theme"},
        {themes.path(), "a.b", "err not a theme"},
        {themes.path(), "../tovala", "err not a theme"},
        {themes.path(), "x/tovala", "err not a theme"},
        {themes.path(), std::string(41, 'a'), "err not a theme"},
        {std::nullopt, "..", "err not a theme"},
        {themes.path(), "missing", "err can't read the theme (No such file or directory (os error 2))"},
        {themes.path(), "caps", "x"},
        {themes.path(), "folder", "err can't read the theme (Is a directory (os error 21))"},
        {themes.path(), "pipe", "err can't read the theme (Invalid argument (os error 22))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto read = run_unblocking(themes / "pipe.css", [&] { return play::read_theme(c.folder, c.id); });
        EXPECT_FALSE(read.blocked);
        // Folds the error into "err <message>" so one expected string covers both outcomes.
        EXPECT_EQ(read.result ? *read.result : "err " + read.result.error(), c.expected);
    }
}

// The folder is "themes" under resources when that is a directory. Otherwise it is the development
// folder if that exists, and otherwise none. Without a resources path the answer is none even when
// the development folder exists.
TEST(ThemesFolder, BesideTheProgramElseTheDevelopmentOne) {
    TempDir resources, development, bare;
    fs::create_directory(resources / "themes");
    write_file(bare / "themes", "a file, not a folder");
    EXPECT_EQ(play::themes_dir(resources.path(), development.path()), resources / "themes");
    EXPECT_EQ(play::themes_dir(bare.path(), development.path()), development.path());
    EXPECT_EQ(play::themes_dir(bare.path(), bare / "absent"), std::nullopt);
    EXPECT_EQ(play::themes_dir(std::nullopt, development.path()), std::nullopt);
}

TEST(ThemeCommands, ListAndReadTheFolderBesideTheProgram) {
    TempDir resources;
    write_file(resources / "themes" / "tovala.css", "/* name: Tovala */\n:root { --x: \"1\"; }");
    write_file(resources / "themes" / "Bad.css", "/* name: Bad */");
    RecordingHost host;
    host.resources = resources.path();
    auto call = [&](std::string_view command, std::string_view args) {
        auto answer = invoke_and_wait(host, std::make_shared<Running>(), command, args);
        return answer ? *answer : "err " + answer.error();
    };
    EXPECT_EQ(call("list_themes", "{}"), R"([{"id":"derira","name":"QOR Zarore"},{"id":"tovala","name":"Tovala"}])");
    EXPECT_EQ(call("read_theme", R"({"id":"tovala"})"), R"("/* name: Tovala */\n:root { --x: \"1\"; }")");
    EXPECT_EQ(call("read_theme", R"({"id":"derira"})"), R"("")");
    EXPECT_EQ(call("read_theme", R"({"id":"../themes/tovala"})"), "err not a theme");
    EXPECT_EQ(call("read_theme", "{}"),
              "err invalid args `id` for command `read_theme`: command read_theme missing required key id");
}

TEST(ThemeCommands, EveryListedThemeReadsAndEachIdIsListedOnce) {
    // The extension counts in any letter case; where two files give one id,
    // the one spelled ".css" is the theme.
    TempDir resources;
    const fs::path themes = resources / "themes";
    write_file(themes / "upper.CSS", "/* name: Upper */\nupper");
    write_file(themes / "mixed.Css", "/* name: Mixed */\nmixed");
    write_file(themes / "twice.CSS", "/* name: Twice upper */\nupper");
    write_file(themes / "twice.css", "/* name: Twice */\nlower");
    write_file(themes / "gone.CSS", "/* name: Gone */");
    fs::create_directory(themes / "gone.css");  // the file spelled ".css" is the one taken, and it is no sheet
    RecordingHost host;
    host.resources = resources.path();
    auto call = [&](std::string_view command, const Json& args) {
        auto answer = invoke_and_wait(host, std::make_shared<Running>(), command, compact_json(args));
        return answer ? Json::parse(*answer) : Json("err " + answer.error());
    };
    // "twice" is listed once, with the ".css" file's name. "gone" is not listed because its ".css"
    // entry is a folder.
    EXPECT_EQ(call("list_themes", Json::object()),
              Json::parse(R"([{"id":"derira","name":"QOR Zarore"},{"id":"mixed","name":"Mixed"},)"
                          R"({"id":"twice","name":"Twice"},{"id":"upper","name":"Upper"}])"));
    EXPECT_EQ(call("read_theme", {{"id", "upper"}}), Json("/* name: Upper */\nupper"));
    EXPECT_EQ(call("read_theme", {{"id", "mixed"}}), Json("/* name: Mixed */\nmixed"));
    EXPECT_EQ(call("read_theme", {{"id", "twice"}}), Json("/* name: Twice */\nlower"));
    // Reading takes the ".css" spelling first, so it reaches the folder and fails with errno 21
    // instead of falling back to gone.CSS.
    EXPECT_EQ(call("read_theme", {{"id", "gone"}}), Json("err can't read the theme (Is a directory (os error 21))"));
}

// is_theme_id accepts 1 to 40 characters from a–z, 0–9 and '-'; an id made only of dashes passes.
// Multi-byte UTF-8 and control characters fail. theme_id_chars checks only the characters, so it
// accepts the empty string and any length.
TEST(ThemeIds, OneToFortyLowerCaseLettersDigitsOrDashes) {
    EXPECT_TRUE(play::is_theme_id("a"));
    EXPECT_TRUE(play::is_theme_id("night-2"));
    EXPECT_TRUE(play::is_theme_id(std::string(40, '-')));
    EXPECT_FALSE(play::is_theme_id(""));
    EXPECT_FALSE(play::is_theme_id(std::string(41, 'a')));
    for (std::string_view bad : {"A", "a b", "a_b", "a.b", "\xC3\xA4", "a\n"})
        EXPECT_FALSE(play::is_theme_id(bad)) << bad;
    EXPECT_TRUE(play::theme_id_chars(""));
    EXPECT_TRUE(play::theme_id_chars(std::string(100, 'x')));
}

}  // namespace
}  // namespace qor::testing
