// Opening NSP and XCI files: what each layout and each kind of damage gives.
#include <gtest/gtest.h>

#include "check/container.h"
#include "dump_maker.h"

namespace qor::check {
namespace {

using testing::entry;
using testing::make_container;
using testing::nsp;
using testing::TempDir;
using testing::xci;

// Two entries in order: a.tik holding the text "ticket" and b.nca of 0x40 zero bytes; cases that
// list names expect them back in this order.
Json two_files() { return Json::array({entry("a.tik", "text", "ticket"), entry("b.nca", "zeros", 0x40)}); }

// A header-only piece placed at offset 0, which leaves the rest of a raw file free for other
// magics.
Json pfs0_header_bytes() {
    // magic "PFS0", 0 entries, 0 bytes of strings, reserved
    return Json{{"at", 0},
                {"hex",
                 "50465330"
                 "00000000"
                 "00000000"
                 "00000000"}};
}

// Spec for a file built from byte pieces at given offsets instead of a real container, so any mix
// of magics can be tried; truncate, when given, cuts the written file to that many bytes.
Json raw(Json pieces, std::optional<int> truncate = {}) {
    Json spec{{"kind", "raw"}, {"pieces", std::move(pieces)}};
    if (truncate) spec["truncate"] = *truncate;
    return spec;
}

// Copy of spec with one key replaced, used to damage a well-formed layout in a single field such
// as a header count, the root partition names or the file length.
Json with(Json spec, const std::string& key, Json value) {
    spec[key] = std::move(value);
    return spec;
}

// Entries named "0" to count-1 with no content key, used to sit exactly on and one past the
// 4096-entry limit.
Json many_entries(int count) {
    Json entries = Json::array();
    for (int i = 0; i < count; ++i) entries.push_back(Json{{"name", std::to_string(i)}});
    return entries;
}

// One file to build and open. expected is either the container kind or the exact error text;
// names, when not empty, must equal the entry names in order.
struct OpenCase {
    std::string name;
    Json spec;
    std::string expected;  // "nsp", "xci" or the error text
    std::vector<std::string> names = {};
};

// The NSP magic at 0 is checked before the card header, and HEAD is accepted at 0x100 or 0x1100.
// Entry counts up to 4096 and string tables up to 0x100000 bytes pass, and one more fails. Damage
// in an NSP reads as not recognised at all, while an XCI names the damaged part; an upper-case
// SECURE partition is not taken as the game partition.
TEST(OpenContainer, LayoutsAndDamage) {
    const std::vector<OpenCase> cases = {
        {"nsp", nsp(two_files()), "nsp", {"a.tik", "b.nca"}},
        {"empty nsp", nsp(Json::array()), "nsp"},
        {"PFS0 wins over HEAD", raw({pfs0_header_bytes(), Json{{"at", 0x100}, {"text", "HEAD"}}}), "nsp"},
        {"xci at offset 0", xci(two_files()), "xci", {"a.tik", "b.nca"}},
        {"xci behind 0x1000 bytes", xci(two_files(), true), "xci", {"a.tik", "b.nca"}},
        {"too short for any magic", raw({Json{{"at", 0}, {"text", "hello"}}}), "it isn't an NSP or XCI"},
        {"other bytes", raw({Json{{"at", 0x1200}, {"text", "HFS0"}}}), "it isn't an NSP or XCI"},
        {"HEAD but cut before the root offset", raw({Json{{"at", 0x100}, {"text", "HEAD"}}}, 0x137), "it ends early"},
        {"HEAD behind 0x1000 bytes, cut short", raw({Json{{"at", 0x1100}, {"text", "HEAD"}}}), "it ends early"},
        {"root without secure", with(xci(two_files()), "root", {"update", "normal"}), "it has no game partition"},
        {"SECURE in capitals", with(with(xci(two_files()), "root", {"normal", "SECURE"}), "game", "SECURE"),
         "it has no game partition"},
        {"root magic wrong", with(xci(two_files()), "root_header", {{"magic", "PFS0"}}),
         "its partition table is damaged"},
        {"root offset past the end", with(xci(two_files()), "root_offset", 0x7fffffff),
         "its partition table is damaged"},
        {"root count over the limit", with(xci(two_files()), "root_header", {{"count", 4097}}),
         "its partition table is damaged"},
        {"secure partition lies about its count", with(xci(two_files()), "header", {{"count", 4000}}),
         "its game partition is damaged"},
        {"nsp table longer than the file", with(nsp(two_files()), "header", {{"count", 300}}),
         "it isn't an NSP or XCI"},
        {"nsp cut inside its string table", with(nsp(two_files()), "truncate", 0x40), "it isn't an NSP or XCI"},
        {"4096 entries", nsp(many_entries(4096)), "nsp"},
        {"4097 entries", nsp(many_entries(4097)), "it isn't an NSP or XCI"},
        {"string table of 0x100000 bytes",
         with(nsp(two_files()), "header", {{"strings_pad", 0x100000}}),
         "nsp",
         {"a.tik", "b.nca"}},
        {"string table of 0x100001 bytes", with(nsp(two_files()), "header", {{"strings_pad", 0x100001}}),
         "it isn't an NSP or XCI"},
    };
    // Every file is described first and written by one generator run, so the external process
    // starts once for all cases.
    TempDir dir;
    testing::DumpBatch batch;
    for (const auto& c : cases) batch.add(dir / (c.name + ".bin"), c.spec);
    batch.write();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = open_container(dir / (c.name + ".bin"));
        // Any expected value other than a kind is an error text, which must match word for word.
        if (c.expected != "nsp" && c.expected != "xci") {
            ASSERT_FALSE(container.has_value());
            EXPECT_EQ(container.error(), c.expected);
            continue;
        }
        ASSERT_TRUE(container.has_value()) << container.error();
        EXPECT_EQ(container->is_xci, c.expected == "xci");
        // Cases with no names check only the kind.
        if (c.names.empty()) continue;
        std::vector<std::string> names;
        for (const auto& e : container->entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
}

// The same two entries laid out as an NSP, an XCI and an XCI behind leading bytes must read back
// identically, so each entry's offset leads read_entry to its bytes whatever the layout.
TEST(OpenContainer, EntriesPointAtTheirBytesInBothKinds) {
    TempDir dir;
    Json entries = Json::array({entry("one.tik", "text", "first entry"), entry("two.xml", "text", "<second/>")});
    testing::DumpBatch batch;
    const std::vector<fs::path> dumps = {batch.add(dir / "nsp", nsp(entries)), batch.add(dir / "xci", xci(entries)),
                                         batch.add(dir / "xci behind", xci(entries, true))};
    batch.write();
    for (const auto& path : dumps) {
        SCOPED_TRACE(path);
        auto container = open_container(path);
        ASSERT_TRUE(container.has_value()) << container.error();
        ASSERT_EQ(container->entries.size(), 2u);
        EXPECT_EQ(read_entry(path, container->entries[0], 4096), "first entry");
        EXPECT_EQ(read_entry(path, container->entries[1], 4096), "<second/>");
    }
}

// Each case replaces the string table with raw bytes and gives entries their own offsets. A name
// with no terminating zero runs to the table's end, and an offset at or past the end gives an
// empty name. An offset may start inside another name. Bytes that aren't valid UTF-8 become the
// replacement character.
TEST(OpenContainer, NamesFromTheStringTable) {
    TempDir dir;
    struct NameCase {
        std::string what;
        std::string strings_hex;
        std::vector<int> offsets;
        std::vector<std::string> names;
    };
    const std::vector<NameCase> cases = {
        {"no zero at the end runs to the table's end", "61620063", {0, 3}, {"ab", "c"}},
        {"offset at the table's end is empty", "616200", {3, 100000}, {"", ""}},
        {"offset inside a name", "6162636400", {2, 0}, {"cd", "abcd"}},
        {"invalid UTF-8 replaced",
         "61ff6200",
         {0, 1},
         {"a\xEF\xBF\xBD"
          "b",
          "\xEF\xBF\xBD"
          "b"}},
    };
    testing::DumpBatch batch;
    for (const auto& c : cases) {
        Json entries = Json::array();
        // The name "x" is only a placeholder; name_offset decides what open_container reads.
        for (int offset : c.offsets) entries.push_back(Json{{"name", "x"}, {"name_offset", offset}, {"text", "data"}});
        batch.add(dir / c.what, with(nsp(entries), "header", {{"strings_hex", c.strings_hex}}));
    }
    batch.write();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto container = open_container(dir / c.what);
        ASSERT_TRUE(container.has_value()) << container.error();
        std::vector<std::string> names;
        for (const auto& e : container->entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
}

// Open failures carry the OS message and error number inside a fixed "can't open it (...)" text; a
// directory fails at open just as a missing file does.
TEST(OpenContainer, FilesThatCantBeOpened) {
    TempDir dir;
    fs::create_directories(dir / "folder.nsp");
    EXPECT_EQ(open_container(dir / "missing.nsp").error(), "can't open it (No such file or directory (os error 2))");
    EXPECT_EQ(open_container(dir / "folder.nsp").error(), "can't open it (Is a directory (os error 21))");
}

// The limit is inclusive: 4096 bytes are read under a 4096 limit, and 4097 are refused, not cut.
TEST(ReadEntry, LimitsAndShortFiles) {
    TempDir dir;
    auto path =
        make_container(dir / "t.nsp", nsp(Json::array({entry("t.tik", "zeros", 4096), entry("u.tik", "zeros", 4097)})));
    auto container = open_container(path);
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(read_entry(path, container->entries[0], 4096)->size(), 4096u);
    EXPECT_FALSE(read_entry(path, container->entries[1], 4096).has_value());
    // Starts 50 bytes before the end of u.tik's data and asks for 100, so the read needs bytes
    // beyond that data.
    PartitionEntry past_end{"x", container->entries[1].offset + 4097 - 50, 100};
    EXPECT_FALSE(read_entry(path, past_end, 4096).has_value());
    // Offset plus size overflows 64 bits; the read must fail instead of wrapping to a small
    // position.
    PartitionEntry wrapped{"x", ~0ull - 5, 100};
    EXPECT_FALSE(read_entry(path, wrapped, 4096).has_value());
    // The entry is valid, but the path no longer exists, so no value comes back.
    EXPECT_FALSE(read_entry(dir / "gone.nsp", container->entries[0], 4096).has_value());
}

}  // namespace
}  // namespace qor::check
