// The pins text, add-on identification by content and the digest memo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <thread>

#include "check/container.h"
#include "check/digest_memo.h"
#include "check/pins.h"
#include "dump_maker.h"

namespace qor::check {
namespace {

using testing::entry;
using testing::make_container;
using testing::nsp;
using testing::TempDir;
using testing::xci;

// Application id in the generated game's pins; the add-on title ids below follow from it.
constexpr std::uint64_t kTestApplication = 0x0100F2C0DEBA0000;

// SHA-256 of `count` zero bytes, by OpenSSL's one-call digest.
std::string zeros_digest(std::uint64_t count) {
    // A 1 MiB buffer fed repeatedly keeps memory bounded when count reaches 256 MiB, as the size
    // cases ask.
    std::vector<unsigned char> zeros(1 << 20);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::uint64_t left = count; left > 0;) {
        std::size_t n = std::min<std::uint64_t>(left, zeros.size());
        EVP_DigestUpdate(ctx, zeros.data(), n);
        left -= n;
    }
    Sha256 out{};
    EVP_DigestFinal_ex(ctx, out.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    return sha256_hex(out);
}

// In the test build, load_target gives the generated game's pins.
TEST(Pins, TheTestProgramsCarryThePinsOfTheGeneratedGame) {
    Target target = load_target();
    EXPECT_EQ(target.application_id, kTestApplication);
    EXPECT_EQ(target.romfs_bytes, 12345u);
    EXPECT_EQ(target.dlc.size(), 13u);
}

TEST(Pins, TheDefaultPinsFileHasTheWholeLayout) {
    std::string text = testing::read_file(fs::path(QOR_SOURCE_DIR) / "pins" / "target.toml");
    Target target = parse_target(text);
    EXPECT_EQ(target.dlc.size(), 13u);
    // There are 13 entries and each of these 13 indices is found among them, so every pinned index
    // appears exactly once.
    for (std::uint32_t index : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 100u}) {
        SCOPED_TRACE(index);
        bool found = false;
        for (const auto& [digest, pinned] : target.dlc) found = found || pinned == index;
        EXPECT_TRUE(found);
    }
    // Section and key names are checked as plain substrings of the file text, so this only proves
    // they appear somewhere.
    for (std::string_view key : {"[main]", "[sdk]", "image_sha256", "build_id", "[title]", "application_id",
                                 "[extracted]", "romfs_bytes", "bytes", "[dlc]"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST(Pins, ApplicationIdForms) {
    // Accepted: hex digits in a quoted string, either case, fitting 64 bits, with at most one
    // leading '+'. The id stays 0 for 17 digits, an 0x prefix, a doubled or minus sign, no digits,
    // an integer value or another key.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"application_id = \"0100F2C0DEBA0000\"", kTestApplication},
        {"application_id = \"0100f2c0deba0000\"", kTestApplication},
        {"application_id = \"+0100F2C0DEBA0000\"", kTestApplication},
        {"application_id = \"FFFFFFFFFFFFFFFF\"", ~0ull},
        {"application_id = \"10000000000000000\"", 0},
        {"application_id = \"0x0100\"", 0},
        {"application_id = \"++1\"", 0},
        {"application_id = \"-1\"", 0},
        {"application_id = \"+\"", 0},
        {"application_id = \"\"", 0},
        {"application_id = 256", 0},
        {"other = \"0100F2C0DEBA0000\"", 0},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        // Each line is parsed under a [title] header, the section the id is read from.
        EXPECT_EQ(parse_target("[title]\n" + line + "\n").application_id, expected);
    }
}

TEST(Pins, AddOnEntriesAndSizes) {
    // Under [dlc], only quoted decimal keys survive, with at most one leading '+', fitting 32 bits
    // and with string values. Digests are stored lower-cased, so "AB" becomes "ab"; -4, bare x,
    // 4294967296 and the integer value 7 are dropped.
    Target target = parse_target(R"(
# comments are not read
[extracted]
romfs_bytes = 4096
[dlc]
"2" = "AB"
"+3" = "cd"
"-4" = "ef"
x = "01"
"4294967296" = "02"
"4294967295" = "03"
"7" = 7
)");
    std::map<std::string, std::uint32_t> expected{{"ab", 2}, {"cd", 3}, {"03", 4294967295u}};
    EXPECT_EQ(target.dlc, expected);
    EXPECT_EQ(target.romfs_bytes, 4096u);
    // A dlc key outside its section and a romfs_bytes given as a string are both ignored, leaving
    // an empty map and 0.
    EXPECT_TRUE(parse_target("dlc = 3\n[extracted]\nromfs_bytes = \"4096\"\n").dlc.empty());
    EXPECT_EQ(parse_target("[extracted]\nromfs_bytes = \"4096\"\n").romfs_bytes, 0u);
    // Text that doesn't parse gives a default Target instead of an error.
    EXPECT_EQ(parse_target("this is [not toml").application_id, 0u);
}

TEST(Pins, DigestAndTitleIdTexts) {
    // Two lower-case hex digits per byte; empty input gives empty text.
    EXPECT_EQ(hex_digest(""), "");
    EXPECT_EQ(hex_digest(std::string("\x0a\xff", 2)), "0aff");
    // The expected ids fit application_id + 0x1000 + index: 100 is 0x64, giving ...1064, and 2
    // gives ...1002.
    EXPECT_EQ(addon_title_id(100), "0100F2C0DEBA1064");
    EXPECT_EQ(addon_title_id(2), "0100F2C0DEBA1002");
    Target high;
    high.application_id = 0xFFFFFFFFFFFFF000;
    // 0xFFFFFFFFFFFFF000 + 0x1000 wraps to 0, so index 0x20 gives 0000000000000020, printed with
    // all 16 digits.
    EXPECT_EQ(addon_title_id(0x20, high), "0000000000000020");
}

// The copies share only the pinned content; names, extension case, headers and tickets differ. Yet
// identify_addon with the pins and addon_index must both name the right index. A default Target
// has no pins, so nothing matches.
TEST(IdentifyAddon, ContentDecidesNotNamesHeadersOrTickets) {
    TempDir dir;
    Target target = load_target();
    struct Copy {
        std::string file;
        int index;
        int copy;
        bool ticket;
    };
    const std::vector<Copy> copies = {
        {"DLC 5 [0100F2C0DEBA1005][v0].nsp", 5, 0, true},
        {"renamed.nsp", 5, 1, true},
        {"no ticket and another header.NSP", 5, 7, false},
        {"upgrade.nsp", 100, 3, false},
    };
    testing::DumpBatch batch;
    for (const auto& c : copies) batch.add(dir / c.file, testing::addon(c.index, c.copy, c.ticket));
    batch.write();
    for (const auto& c : copies) {
        SCOPED_TRACE(c.file);
        auto path = dir / c.file;
        EXPECT_EQ(identify_addon(path, target), std::optional<std::uint32_t>(c.index));
        EXPECT_EQ(addon_index(path), std::optional<std::uint32_t>(c.index));
    }
    EXPECT_EQ(identify_addon(dir / "renamed.nsp", Target{}), std::nullopt);
}

// Each pin is the digest of size - 0xC00 zero bytes, so matching relies on archive bytes past the
// first 0xC00 being zeros. Only a lower-case .nca that isn't .cnmt.nca, larger than 0xC00 and at
// most 256 MiB, is hashed; digests_computed shows whether a hash ran.
TEST(IdentifyAddon, WhichContentArchivesAreHashed) {
    TempDir dir;
    constexpr std::uint64_t kLimit = 256ull << 20;
    struct SizeCase {
        std::string what;
        Json entry;
        bool hashed;
    };
    const std::vector<SizeCase> cases = {
        {"header only", entry("a.nca", "nca", 0xC00), false},
        {"one byte past the header", entry("a.nca", "nca", 0xC01), true},
        {"exactly 256 MiB", entry("a.nca", "nca", kLimit), true},
        {"one byte over 256 MiB", entry("a.nca", "nca", kLimit + 1), false},
        {"metadata archive", entry("a.cnmt.nca", "nca", 0x1000), false},
        {"upper-case extension", entry("a.NCA", "nca", 0x1000), false},
        {"no archive at all", entry("a.tik", "zeros", 0x1000), false},
    };
    testing::DumpBatch batch;
    for (const auto& c : cases) batch.add(dir / c.what, nsp(Json::array({c.entry})));
    batch.write();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir / c.what;
        // Entries that aren't archives default to 0x1000, so the pin still holds a digest to look
        // for.
        std::uint64_t size = c.entry.contains("nca") ? c.entry["nca"].get<std::uint64_t>() : 0x1000;
        Target target;
        target.dlc[zeros_digest(size - 0xC00)] = 9;
        std::uint64_t before = digests_computed();
        auto index = identify_addon(path, target);
        EXPECT_EQ(digests_computed() - before, c.hashed ? 1u : 0u);
        EXPECT_EQ(index, c.hashed ? std::optional<std::uint32_t>(9) : std::nullopt);
    }
}

// Bodies of 0x100 and 0x200 bytes map to 20 and 10. The answer is 20 because first.nca comes
// first, not because of the number. card.nsp has an XCI layout despite its name and gives the same
// answer.
TEST(IdentifyAddon, FirstMatchingArchiveWinsAndXciPartitionsCount) {
    TempDir dir;
    Json entries = Json::array({entry("first.nca", "nca", 0xD00), entry("second.nca", "nca", 0xE00)});
    Target target;
    target.dlc[zeros_digest(0x100)] = 20;
    target.dlc[zeros_digest(0x200)] = 10;
    testing::DumpBatch batch;
    auto two = batch.add(dir / "two.nsp", nsp(entries));
    auto card = batch.add(dir / "card.nsp", xci(entries));
    batch.write();
    EXPECT_EQ(identify_addon(two, target), std::optional<std::uint32_t>(20));
    EXPECT_EQ(identify_addon(card, target), std::optional<std::uint32_t>(20));
    // A missing file gives no index instead of an error.
    EXPECT_EQ(identify_addon(dir / "missing.nsp", target), std::nullopt);
}

// The extension check ignores case and comes before opening, so a folder named .nsp fails there.
// An XCI, a missing file and a damaged header all count as unreadable, and an archive over 256 MiB
// marks a base game or update. An upper-case .NCA is not hashed, so it isn't recognised.
TEST(CheckAddonFile, Reasons) {
    TempDir dir;
    fs::create_directories(dir / "folder.nsp");
    testing::DumpBatch batch;
    batch.add(dir / "known.nsp", testing::addon(4));
    batch.add(dir / "SHOUTING.NSP", testing::addon(11, 2, false));
    batch.add(dir / "dlc.zip", testing::addon(4));
    batch.add(dir / "noextension", testing::addon(4));
    batch.add(dir / "card.nsp", xci(Json::array({entry("x.nca", "nca", 0x1000)})));
    batch.add(dir / "damaged.nsp", Json{{"kind", "raw"}, {"pieces", {{{"at", 0}, {"text", "PFS0garbage"}}}}});
    batch.add(dir / "base.nsp", nsp(Json::array({entry("base.nca", "nca", (256ull << 20) + 1)})));
    batch.add(dir / "stranger.nsp", nsp(Json::array({entry("x.nca", "nca", 0x1000)})));
    batch.add(dir / "upper-case archive.nsp", nsp(Json::array({Json{{"name", "content.NCA"}, {"addon", 4}}})));
    batch.write();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"known.nsp", "4"},
        {"SHOUTING.NSP", "11"},
        {"dlc.zip", "The game only reads .nsp files"},
        {"noextension", "The game only reads .nsp files"},
        {"folder.nsp", "The game only reads .nsp files"},
        {"missing.nsp", "Can't be read as an NSP file"},
        {"card.nsp", "Can't be read as an NSP file"},
        {"damaged.nsp", "Can't be read as an NSP file"},
        {"base.nsp", "The game or an update, not an add-on"},
        {"stranger.nsp", "Not a known copy of an add-on of this game"},
        {"upper-case archive.nsp", "Not a known copy of an add-on of this game"},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file);
        auto answer = check_addon_file(dir / file);
        // A success is compared as the index in decimal, a failure as its reason text.
        EXPECT_EQ(answer ? std::to_string(*answer) : answer.error(), expected);
    }
}

// Sets access and modification time to the same value, failing the test if the call fails.
void set_mtime(const fs::path& path, timespec when) {
    timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DigestMemo, UnchangedFilesAreHashedOnceAndAnyChangeHashesAgain) {
    TempDir dir;
    Target target = load_target();
    testing::DumpBatch batch;
    auto settled = batch.add(dir / "settled.nsp", testing::addon(6));
    auto touched = batch.add(dir / "touched.nsp", testing::addon(7));
    auto rewritten = batch.add(dir / "rewritten.nsp", testing::addon(8));
    batch.write();
    // A new link changes the file's change time, so it comes before the wait.
    fs::create_hard_link(settled, dir / "same inode.nsp");
    // Files changed within the last two seconds are never remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The first pass fills the memo; the files are now more than two seconds old, so their results
    // can be remembered.
    for (const auto& path : {settled, touched, rewritten}) ASSERT_TRUE(identify_addon(path, target).has_value());

    auto hashes_of = [&](const fs::path& path) {
        std::uint64_t before = digests_computed();
        auto index = identify_addon(path, target);
        return std::make_pair(digests_computed() - before, index);
    };
    EXPECT_EQ(hashes_of(settled), std::make_pair(std::uint64_t{0}, std::optional<std::uint32_t>(6)));
    // A second name for the same inode is answered from the memo without hashing.
    EXPECT_EQ(hashes_of(dir / "same inode.nsp").first, 0u);

    // Only the modification time changes, yet the memo must not reuse the result.
    set_mtime(touched, {1'000'000, 0});
    EXPECT_EQ(hashes_of(touched), std::make_pair(std::uint64_t{1}, std::optional<std::uint32_t>(7)));

    // Same size, same modification time, other content: the change time tells.
    struct stat info {};
    ASSERT_EQ(stat(rewritten.c_str(), &info), 0);
    std::string bytes = testing::read_file(rewritten);
    // Flips the last byte, writes just that byte back so the size holds, then restores the old
    // modification time.
    bytes[bytes.size() - 1] ^= 0x55;
    {
        std::ofstream out(rewritten, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(bytes.size() - 1));
        out.put(bytes.back());
    }
    set_mtime(rewritten, info.st_mtim);
    // The change time still moved, so the file is hashed again, and the altered content matches no
    // pin.
    EXPECT_EQ(hashes_of(rewritten), std::make_pair(std::uint64_t{1}, std::optional<std::uint32_t>()));

    auto fresh = testing::make_addon(dir / "fresh.nsp", 10);
    // fresh was just written, inside the two-second window, so neither call is remembered and each
    // one hashes.
    EXPECT_EQ(hashes_of(fresh).first, 1u);
    EXPECT_EQ(hashes_of(fresh).first, 1u);
}

TEST(DigestMemo, WholeFileDigest) {
    TempDir dir;
    testing::write_file(dir / "abc", "abc");
    // Hashes the whole file's content; a missing file gives no value.
    EXPECT_EQ(file_sha256_hex(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(file_sha256_hex(dir / "none").has_value());
}

}  // namespace
}  // namespace qor::check
