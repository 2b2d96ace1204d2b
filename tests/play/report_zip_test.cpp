// The report archive's zip writer: the layout three independent readers
// accept, CRC-32 as the format defines it, and the format's limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "play/zip_writer.h"
#include "report_zip_readers.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// The CRC-32 of ITU-T V.42 bit by bit: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, final complement.
std::uint32_t crc32_bit_by_bit(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // For each bit, shift right and XOR in the polynomial when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// Every byte value from 0 to 255 in order, NUL and high bytes included.
std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

std::string pseudo_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // The fixed seed gives the same bytes on every run. Each byte is bits 16 to 23 of the state
    // after one step.
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

void write_zip_to(const fs::path& path, const std::vector<play::ZipEntry>& entries) {
    // O_TRUNC makes each write replace any archive already at the path.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    auto written = play::write_zip(fd, entries);
    ::close(fd);
    // The descriptor is closed before the result is asserted, because a failed ASSERT returns from
    // the function at once.
    ASSERT_TRUE(written) << written.error();
}

play::ZipEntry sized_entry(std::string name, std::uint64_t size) {
    play::ZipEntry entry;
    entry.name = std::move(name);
    // The file is never opened. These entries go only to check_zip_limits, which judges them by
    // their declared size.
    entry.file = "/nonexistent";
    entry.size = size;
    return entry;
}

}  // namespace

TEST(ReportZip, Crc32FromZlibIsTheBitByBitRule) {
    // The inputs are empty, one byte, the standard check string, every byte value, and 3 MiB of
    // pseudo-random data.
    const std::vector<std::string> inputs = {"", "a", "123456789", all_byte_values(), pseudo_random_bytes(3 << 20)};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(play::crc32_of(input), crc32_bit_by_bit(input));
    }
    // With no input the initial 0xFFFFFFFF is simply complemented, giving 0.
    EXPECT_EQ(play::crc32_of(""), 0u);
    EXPECT_EQ(play::crc32_of("123456789"), 0xCBF43926u);  // the standard check value
}

TEST(ReportZip, StoredEntriesDated1980WithUtf8NamesOpenInThreeReaders) {
    TempDir dir;
    write_file(dir / "big.bin", pseudo_random_bytes(2'500'000));  // more than one chunk of streaming
    write_file(dir / "empty.txt", "");
    std::vector<play::ZipEntry> entries = {
        play::memory_entry("report.txt", "line\r\n"),
        play::file_entry("save/data/big.bin", dir / "big.bin").value(),
        play::file_entry("save/empty.txt", dir / "empty.txt").value(),
        play::memory_entry("save/Spielstand \xC3\xA9t\xC3\xA9 \xE2\x9C\x93.dat", all_byte_values()),
    };
    write_zip_to(dir / "out.zip", entries);

    // The entries must come back in the order they were written, with the same names, sizes and
    // contents.
    const auto read = read_with_three_readers(dir / "out.zip");
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(read[i].name);
        EXPECT_EQ(read[i].name, entries[i].name);
        EXPECT_EQ(read[i].size, entries[i].size);
        EXPECT_EQ(read[i].method, 0);  // stored
        // Every entry carries the same fixed timestamp, the earliest that a zip's date fields can
        // hold.
        EXPECT_EQ(read[i].date_time, (std::vector<int>{1980, 1, 1, 0, 0, 0}));
        EXPECT_EQ(read[i].flags, 0x0800);  // UTF-8 names, no data descriptor
        EXPECT_EQ(read[i].extra, "");
        EXPECT_EQ(read[i].version_needed, 20);
    }
    EXPECT_EQ(read[1].bytes, read_file(dir / "big.bin"));
    EXPECT_EQ(read[3].bytes, all_byte_values());
}

TEST(ReportZip, AnEmptyArchiveIsTheEndRecordAlone) {
    TempDir dir;
    write_zip_to(dir / "empty.zip", {});
    // The archive is 22 bytes: the end record's 4-byte signature followed by 18 zero bytes, which
    // means no entries and no comment.
    EXPECT_EQ(read_file(dir / "empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ReportZip, AFileThatChangedSinceItWasListedIsWrittenAsRead) {
    TempDir dir;
    write_file(dir / "grows.log", "0123456789");
    write_file(dir / "shrinks.log", "0123456789");
    write_file(dir / "goes.log", "0123456789");
    std::vector<play::ZipEntry> entries = {play::file_entry("grows.log", dir / "grows.log").value(),
                                           play::file_entry("shrinks.log", dir / "shrinks.log").value(),
                                           play::file_entry("goes.log", dir / "goes.log").value()};
    // The files change only after the entries were listed, so the archive may hold no more than
    // the listed size of each.
    write_file(dir / "grows.log", "0123456789 and more since");
    write_file(dir / "shrinks.log", "0123");
    fs::remove(dir / "goes.log");
    write_zip_to(dir / "out.zip", entries);

    const auto read = read_with_three_readers(dir / "out.zip");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].bytes, "0123456789");  // no more than was listed
    // A file that shrank is stored at its new, shorter length.
    EXPECT_EQ(read[1].bytes, "0123");
    // A file removed after listing is stored as an empty entry rather than failing the whole
    // archive.
    EXPECT_EQ(read[2].bytes, "");
}

TEST(ReportZip, OnlyRegularFilesBecomeFileEntries) {
    TempDir dir;
    write_file(dir / "file", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(play::file_entry("f", dir / "file"));
    EXPECT_TRUE(play::file_entry("l", dir / "link"));  // links are followed
    EXPECT_FALSE(play::file_entry("p", dir / "pipe"));  // and the open does not wait for a writer
    EXPECT_FALSE(play::file_entry("d", dir / "folder"));
    // /dev/zero is a device, not a regular file, so it is refused.
    EXPECT_FALSE(play::file_entry("z", "/dev/zero"));
    EXPECT_FALSE(play::file_entry("m", dir / "missing"));
}

TEST(ReportZip, TheFormatsLimitsAreRefusedBeforeAnythingIsWritten) {
    // Per entry: a 30-byte local header and a 46-byte central header, each
    // with the name; 22 bytes of end record.
    const std::uint64_t overhead = 22 + 30 + 46 + 2 * std::string("a").size();
    // For the name "a" the overhead is 22 + 30 + 46 + 2 = 100 bytes, so the largest accepted entry
    // is 4,294,967,195 bytes. One byte more brings the total to exactly 2^32 bytes.
    const std::uint64_t largest = (std::uint64_t{1} << 32) - 1 - overhead;
    struct Case {
        const char* what;
        std::vector<play::ZipEntry> entries;
        std::string error;  // empty: accepted
    };
    // Two entries of 2^31 bytes each reach 2^32 before any overhead is counted.
    std::vector<Case> cases = {
        {"one byte short of 4 GiB", {sized_entry("a", largest)}, ""},
        {"4 GiB exactly", {sized_entry("a", largest + 1)}, "it would reach 4 GiB, more than a zip file can hold"},
        {"two halves reaching 4 GiB",
         {sized_entry("a", 1ull << 31), sized_entry("b", 1ull << 31)},
         "it would reach 4 GiB, more than a zip file can hold"},
        {"65,535 entries", std::vector<play::ZipEntry>(65535, play::memory_entry("e", "")), ""},
        {"65,536 entries", std::vector<play::ZipEntry>(65536, play::memory_entry("e", "")),
         "it would hold more than 65,535 files, more than a zip file can"},
        {"a name of 65,536 bytes",
         {play::memory_entry(std::string(65536, 'n'), "")},
         "a file name in it is too long for a zip file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fits = play::check_zip_limits(c.entries);
        EXPECT_EQ(fits ? std::string() : fits.error(), c.error);
    }
}

TEST(ReportZip, The65535EntriesItAcceptsOpenInThreeReaders) {
    TempDir dir;
    std::vector<play::ZipEntry> entries;
    // 65,535 entries is the largest count that the limits accept.
    for (int i = 0; i < 65535; ++i) entries.push_back(play::memory_entry("save/" + std::to_string(i), "x"));
    write_zip_to(dir / "full.zip", entries);
    const auto read = read_with_three_readers(dir / "full.zip");
    ASSERT_EQ(read.size(), 65535u);
    // The entries keep the order they were written in, so the last one is save/65534.
    EXPECT_EQ(read.back().name, "save/65534");
}
