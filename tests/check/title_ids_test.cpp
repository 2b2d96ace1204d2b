// Title IDs from tickets and metadata, the title keys tickets need, and
// what a file name says.
#include <gtest/gtest.h>

#include "check/container.h"
#include "check/title_ids.h"
#include "dump_maker.h"

namespace qor::check {
namespace {

using testing::entry;
using testing::make_container;
using testing::nsp;
using testing::TempDir;
using testing::ticket_entry;

// The title ID every name case is judged against, and the one that two of the tickets below carry
// in the leading 16 hex digits of their names.
constexpr std::uint64_t kApp = 0x0100F2C0DEBA0000;

// Turns a verdict into a word so that a failing case prints readable text; any value other than
// Base and Update reads as unknown.
const char* said(NameSays says) {
    return says == NameSays::Base ? "base" : says == NameSays::Update ? "update" : "unknown";
}

TEST(NameSays, FileNames) {
    // A [vN] tag gives base when N is zero and update otherwise, even past 64 bits, and [V0]
    // counts as [v0]. An ID tag decides before the version and is matched in any case, so kApp
    // with [v65536] is base and another ID with [v0] is update. A tag without digits or a closing
    // bracket, a good tag after a bad one, or a tag only in a folder name gives unknown.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dumps/Tamberlin [v0].nsp", "base"},
        {"/dumps/Tamberlin [v131072].nsp", "update"},
        {"/dumps/Tamberlin [v00].nsp", "base"},
        {"/dumps/Tamberlin [v].nsp", "unknown"},
        {"/dumps/Tamberlin [v12.nsp", "unknown"},
        {"/dumps/Tamberlin [v12", "unknown"},
        {"/dumps/Tamberlin [vx][v0].nsp", "unknown"},
        {"/dumps/Tamberlin [v99999999999999999999999].nsp", "update"},
        {"/dumps/Tamberlin [0100F2C0DEBA0000].nsp", "base"},
        {"/dumps/Tamberlin [0100F2C0DEBA0800][v0].nsp", "update"},
        {"/dumps/tamberlin [0100f2c0deba0000][v65536].nsp", "base"},
        {"/dumps/[v0]/Tamberlin.nsp", "unknown"},
        {"/dumps/Tamberlin [V0].nsp", "base"},
        {"/dumps/Tamberlin [v0].nsp/", "base"},
        {"/dumps/..", "unknown"},
        {"/", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_STREQ(said(name_says(path, kApp)), expected.c_str());
    }
}

TEST(Tickets, WhichNeedATitleKey) {
    // Each case is one ticket. When size is set, it is the ticket's length in bytes. needs says
    // whether its rights ID must come back as needing a title key.
    struct TicketCase {
        std::string what;
        std::uint32_t signature;
        int key_type;
        std::optional<int> size;
        bool needs;
    };
    std::vector<TicketCase> cases;
    // body offsets 0x240, 0x140, 0x80, each twice
    const std::pair<std::uint32_t, int> bodies[] = {{0x10000, 0x240}, {0x10001, 0x140}, {0x10002, 0x80},
                                                    {0x10003, 0x240}, {0x10004, 0x140}, {0x10005, 0x80}};
    // For each signature type, a ticket is complete at its body offset plus 0x170 bytes. For
    // 0x10000 that is 0x240 + 0x170 = 0x3B0, so 0x3AF bytes already needs a key. Key type 0 needs
    // none, and key type 1 needs one for each of the six types.
    for (auto [signature, body] : bodies) {
        std::string type = std::to_string(signature);
        cases.push_back({type + " common key", signature, 0, {}, false});
        cases.push_back({type + " personal key", signature, 1, {}, true});
        cases.push_back({type + " complete", signature, 0, body + 0x170, false});
        cases.push_back({type + " one byte short", signature, 0, body + 0x16F, true});
    }
    // A signature type outside 0x10000 to 0x10005 needs a key. So does a ticket over 4096 bytes,
    // one of 3 bytes, or an empty one.
    cases.push_back({"unknown signature type", 0x10006, 0, {}, true});
    cases.push_back({"signature type below the range", 0xFFFF, 0, {}, true});
    cases.push_back({"4096 bytes", 0x10000, 0, 4096, false});
    cases.push_back({"4097 bytes", 0x10000, 0, 4097, true});
    cases.push_back({"3 bytes", 0x10000, 0, 3, true});
    cases.push_back({"empty", 0x10000, 0, 0, true});

    TempDir dir;
    testing::DumpBatch batch;
    for (const auto& c : cases)
        batch.add(
            dir / c.what,
            nsp(Json::array({ticket_entry("0100F2C0DEBA0000000000000000000A.tik", c.signature, c.key_type, c.size)})));
    batch.write();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir / c.what;
        auto container = open_container(path);
        ASSERT_TRUE(container.has_value());
        // The rights ID reported is the ticket's file name without .tik, in lower case.
        auto needed = needed_title_keys(container->entries, path);
        EXPECT_EQ(needed,
                  c.needs ? std::vector<std::string>{"0100f2c0deba0000000000000000000a"} : std::vector<std::string>{});
    }
}

// Only tickets that need a key are listed, in entry order with duplicates kept: BBBB for its
// personal key, and both B tickets for signature type 0x99. The common-key A ticket, the name with
// xx and plain.TIK are not listed.
TEST(Tickets, RightsIdsInEntryOrderAndTitleIdsFromNames) {
    TempDir dir;
    Json entries = Json::array({
        ticket_entry("BBBB.tik", 0x10004, 1),
        ticket_entry("0100F2C0DEBA0800000000000000000A.tik", 0x10004, 0),
        ticket_entry("0100f2c0deba0000000000000000000b.tik", 0x99, 0),
        ticket_entry("0100F2C0DEBA0000000000000000000B.tik", 0x99, 0),
        ticket_entry("0100F2C0DEBAxx00.tik", 0x10004, 0),
        ticket_entry("plain.TIK", 0x10004, 1),
    });
    auto path = make_container(dir / "t.nsp", nsp(entries));
    auto container = open_container(path);
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(
        needed_title_keys(container->entries, path),
        (std::vector<std::string>{"bbbb", "0100f2c0deba0000000000000000000b", "0100f2c0deba0000000000000000000b"}));
    // Title IDs come from the leading 16 hex digits of ticket names. BBBB, the name with xx and
    // plain.TIK give none, and duplicates stay.
    EXPECT_EQ(ticket_title_ids(container->entries), (std::vector<std::uint64_t>{0x0100F2C0DEBA0800, kApp, kApp}));
}

// A generated cnmt entry gives its ID directly. In XML text only the first <id> tag counts; its
// name and 0x prefix may be in any case, and it needs 16 hex digits with no sign among them. <Id>
// without 0x, text over 65536 bytes and a .XML extension give nothing.
TEST(Metadata, TitleIdsFromContentMetadata) {
    struct MetaCase {
        std::string what;
        Json entry;
        std::vector<std::uint64_t> ids;
    };
    const std::vector<MetaCase> cases = {
        {"generated metadata", entry("a.cnmt.xml", "cnmt", "0100F2C0DEBA0800"), {0x0100F2C0DEBA0800}},
        {"upper-case tag", entry("a.cnmt.xml", "text", "<ID>0X0100F2C0DEBA0000</ID>"), {kApp}},
        {"first tag only",
         entry("a.cnmt.xml", "text", "<id>0x0100f2c0deba0000</id><id>0x0100f2c0deba0800</id>"),
         {kApp}},
        {"fewer than 16 digits", entry("a.cnmt.xml", "text", "<id>0x0100f2c0deba000"), {}},
        {"a sign among them", entry("a.cnmt.xml", "text", "<id>0x+100f2c0deba0000</id>"), {}},
        {"no tag", entry("a.cnmt.xml", "text", "<Id>0100f2c0deba0000</Id>"), {}},
        {"over 65536 bytes", entry("a.cnmt.xml", "text", "<id>0x0100f2c0deba0000</id>" + std::string(65536, ' ')), {}},
        {"other extension", entry("a.cnmt.XML", "text", "<id>0x0100f2c0deba0000</id>"), {}},
    };
    TempDir dir;
    testing::DumpBatch batch;
    for (const auto& c : cases) batch.add(dir / c.what, nsp(Json::array({c.entry})));
    batch.write();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir / c.what;
        auto container = open_container(path);
        ASSERT_TRUE(container.has_value());
        EXPECT_EQ(metadata_title_ids(container->entries, path), c.ids);
    }
}

}  // namespace
}  // namespace qor::check
