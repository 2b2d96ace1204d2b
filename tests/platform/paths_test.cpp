// Tests of paths on real folders: nesting by canonical components, one
// path within another as written or through links, and
// which listing entries are the player's own.
#include <set>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "test_support.h"

namespace qor::testing {
namespace {

TEST(PathsNested, ComponentsOfCanonicalPaths) {
    TempDir box;
    fs::create_directories(box / "A" / "inner");
    fs::create_directories(box / "AB");
    fs::create_directory_symlink(box / "A", box / "link-to-A");
    struct Case {
        std::string name;
        fs::path a, b;
        bool expected;
    };
    const std::vector<Case> cases{
        {"root first", "/", box / "AB", true},
        {"empty second", box / "A", "", false},
        {"text prefix is not nesting", box / "A", box / "AB", false},
        {"inside", box / "A" / "inner", box / "A", true},
        {"holding", box / "A", box / "A" / "inner", true},
        {"same", box / "A", box / "A", true},
        {"through a link", box / "link-to-A" / "inner", box / "A", true},
        // Not canonical, so the link stays in its text and never matches A's.
        {"missing path used as given", box / "link-to-A" / "gone", box / "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::paths_nested(c.a, c.b), c.expected);
    }
}

// One way only, as written or with links resolved as far as the path
// exists: what is missing behind a link still lies where the link leads,
// and a ".." after a link leaves the folder the link leads to.
TEST(PathLiesWithin, AsWrittenOrThroughLinks) {
    TempDir box;
    fs::create_directories(box / "A" / "inner");
    fs::create_directories(box / "AB");
    fs::create_directory_symlink(box / "A", box / "link-to-A");
    fs::create_directory_symlink(box / "AB", box / "A" / "link-to-AB");
    fs::create_directory_symlink(box / "A" / "inner", box / "hop");
    struct Case {
        std::string name;
        fs::path inner, outer;
        bool expected;
    };
    const std::vector<Case> cases{
        {"text prefix is not nesting", box / "AB", box / "A", false},
        {"inside", box / "A" / "inner", box / "A", true},
        {"holding is not lying within", box / "A", box / "A" / "inner", false},
        {"the same, written otherwise", box / "A" / "." / "inner" / "..", box / "A" / "", true},
        {"missing, behind a link", box / "link-to-A" / "gone" / "deeper", box / "A", true},
        {"written inside, led out by a link", box / "A" / "link-to-AB" / "x", box / "A", true},
        {"led by a link into another folder", box / "A" / "link-to-AB" / "x", box / "AB", true},
        {"empty is nowhere", "", box / "A", false},
        {"an empty place holds nothing", box / "A", "", false},
        // The system reads ".." past a link from the folder the link leads to.
        {"led into it by a link and ..", box / "hop" / ".." / "x", box / "A", true},
        {"led out of it by a link and ..", box / "A" / "link-to-AB" / ".." / "x", box / "A", false},
        {"in a place written with a link and ..", box / "AB" / "x", box / "A" / "link-to-AB" / "..", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::path_lies_within(c.inner, c.outer), c.expected);
    }
}

TEST(UserFiles, HiddenAndSystemNamesAreLeftOut) {
    for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{{"addon.nsp", true},
                                                                                  {".hidden", false},
                                                                                  {"Thumbs.db", false},
                                                                                  {"DESKTOP.INI", false},
                                                                                  {"thumbs.db.nsp", true}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::is_user_file(fs::path("/x") / name), expected);
    }
    TempDir box;
    fs::create_directories(box / "Mod");
    fs::create_directories(box / ".git");
    write_file(box / "file", "x");
    fs::create_directory_symlink(box / "Mod", box / "linked");
    std::set<std::string> visible;
    for (const auto& entry : fs::directory_iterator(box.path()))
        if (platform::is_visible_dir(entry)) visible.insert(entry.path().filename());
    EXPECT_EQ(visible, (std::set<std::string>{"Mod", "linked"}));
}

}  // namespace
}  // namespace qor::testing
