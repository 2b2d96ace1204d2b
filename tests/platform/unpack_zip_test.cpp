// unpack_zip with bsdtar on zips made by Python's zipfile, hostile ones among them.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// Every file under `root` outside `inside`, as paths relative to root.
std::vector<std::string> files_outside(const fs::path& root, const fs::path& inside) {
    // Walks everything under root and keeps the non-folders whose path relative to `inside` is
    // empty or starts with "..". For example, root/in.zip gives "../../in.zip" and is listed as
    // "in.zip"; `inside` itself gives "." and counts as within.
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        auto relative = path.lexically_relative(inside);
        bool within = !relative.empty() && *relative.begin() != "..";
        if (!within && !it->is_directory()) found.push_back(path.lexically_relative(root).string());
    }
    return found;
}

}  // namespace

TEST(UnpackZip, NothingLandsOutsideTheFolder) {
    // The pid in the name keeps parallel runs apart.
    const std::string absolute_name = "/qor-zip-test-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        bool ok;
        std::vector<std::string> inside;  // files expected in the folder
    };
    // Entries that climb out with ".." must fail the unpack; an absolute entry succeeds but lands
    // inside the folder with its leading slash dropped. The "link:" entry is, by its case's name,
    // a link out that a later file tries to write through.
    const std::vector<Case> cases{
        {"plain entries", {{"a.txt", "A"}, {"sub/b.txt", "B"}}, true, {"a.txt", "sub/b.txt"}},
        {"a parent-folder entry", {{"good.txt", "G"}, {"../evil", "E"}}, false, {"good.txt"}},
        {"a parent-folder entry deeper down", {{"a/../../evil2", "E"}}, false, {}},
        {"an absolute entry", {{absolute_name, "ABS"}}, true, {absolute_name.substr(1)}},
        {"a link out, then a file through it", {{"link:out", "../"}, {"out/escaped.txt", "E"}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        ASSERT_TRUE(make_zip(root / "in.zip", c.entries));
        fs::create_directories(root / "place" / "folder");

        EXPECT_EQ(platform::unpack_zip(root / "in.zip", root / "place" / "folder", "").has_value(), c.ok);

        // Even a failed unpack must leave nothing but the zip outside the folder.
        EXPECT_EQ(files_outside(root.path(), root / "place" / "folder"), std::vector<std::string>{"in.zip"});
        EXPECT_FALSE(fs::exists(absolute_name));
        for (const auto& name : c.inside) EXPECT_TRUE(fs::is_regular_file(root / "place" / "folder" / name)) << name;
    }
    // Removes the absolute-path file in case a run did write it.
    std::error_code ignored;
    fs::remove(absolute_name, ignored);
}

// A missing zip, a missing destination and a file that is not a zip all fail, and the destination
// stays empty.
TEST(UnpackZip, MissingZipOrFolderIsFalse) {
    TempDir root;
    ASSERT_TRUE(make_zip(root / "in.zip", {{"a.txt", "A"}}));
    fs::create_directories(root / "out");
    EXPECT_FALSE(platform::unpack_zip(root / "missing.zip", root / "out", "").has_value());
    EXPECT_FALSE(platform::unpack_zip(root / "in.zip", root / "no-such-folder", "").has_value());
    write_file(root / "not-a-zip.zip", "plain text");
    EXPECT_FALSE(platform::unpack_zip(root / "not-a-zip.zip", root / "out", "").has_value());
    EXPECT_TRUE(fs::is_empty(root / "out"));
}
