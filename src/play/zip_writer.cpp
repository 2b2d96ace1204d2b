#include "play/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/platform.h"

namespace qor::play {

namespace {

using platform::os_error_text;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;  // "PK\3\4"
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;  // "PK\1\2"
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;  // "PK\5\6"
constexpr std::uint16_t kVersion = 20;  // 2.0: folders and CRC-32
constexpr std::uint16_t kUtf8Names = 0x0800;  // general purpose flag bit 11
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDosTimeMidnight = 0;
constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1980-01-01: day 1, month 1, year 0
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kCrcFieldOffset = 14;  // CRC-32, then the two sizes, in a local header
constexpr std::size_t kChunkBytes = 1 << 20;

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Version needed, flags, method, time and date: the same in both headers.
void put_common_fields(std::string& out) {
    put16(out, kVersion);
    put16(out, kUtf8Names);
    put16(out, kStored);
    put16(out, kDosTimeMidnight);
    put16(out, kDosDate1980);
}

// CRC-32 and the two sizes (stored: compressed = uncompressed).
std::string crc_and_sizes(std::uint32_t crc, std::uint64_t size) {
    std::string out;
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size));
    return out;
}

std::string local_header(const std::string& name, std::uint32_t crc, std::uint64_t size) {
    std::string out;
    put32(out, kLocalHeaderSignature);
    put_common_fields(out);
    out += crc_and_sizes(crc, size);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra field length
    return out + name;
}

struct WrittenEntry {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

void put_central_header(std::string& out, const std::string& name, const WrittenEntry& written) {
    put32(out, kCentralHeaderSignature);
    put16(out, kVersion);  // made by
    put_common_fields(out);
    out += crc_and_sizes(written.crc, written.size);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra field length
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, static_cast<std::uint32_t>(written.offset));
    out += name;
}

std::string end_record(std::size_t count, std::uint64_t directory_size, std::uint64_t directory_offset) {
    std::string out;
    put32(out, kEndRecordSignature);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    put16(out, static_cast<std::uint16_t>(count));
    put16(out, static_cast<std::uint16_t>(count));
    put32(out, static_cast<std::uint32_t>(directory_size));
    put32(out, static_cast<std::uint32_t>(directory_offset));
    put16(out, 0);  // comment length
    return out;
}

std::uint32_t crc_update(std::uint32_t crc, std::string_view bytes) {
    // zlib takes lengths as uInt; feed it in pieces it can hold.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), kChunkBytes);
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
        bytes.remove_prefix(piece);
    }
    return crc;
}

// Streams up to `limit` bytes of the file to `out`; answers the CRC-32 and
// the count written.
Result<WrittenEntry> stream_file(int out, const fs::path& path, std::uint64_t limit) {
    WrittenEntry written;
    auto in = platform::open_regular_file(path);
    if (!in) return written;  // gone since it was listed
    while (written.size < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, limit - written.size));
        const std::string chunk = platform::read_range(*in, written.size, want);
        if (chunk.empty()) break;  // the end, or a read error: what was read stands
        if (auto sent = platform::write_all(out, chunk); !sent) return std::unexpected(sent.error());
        written.crc = crc_update(written.crc, chunk);
        written.size += chunk.size();
    }
    return written;
}

Result<void> write_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error_text(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

// One entry's local header and data at `offset`; a streamed file's CRC and
// size are filled into its header once it has been read.
Result<WrittenEntry> write_entry(int fd, const ZipEntry& entry, std::uint64_t offset) {
    if (!entry.file) {
        WrittenEntry written{crc32_of(entry.bytes), entry.bytes.size(), offset};
        if (auto sent = platform::write_all(fd, local_header(entry.name, written.crc, written.size) + entry.bytes);
            !sent)
            return std::unexpected(sent.error());
        return written;
    }
    if (auto sent = platform::write_all(fd, local_header(entry.name, 0, 0)); !sent)
        return std::unexpected(sent.error());
    auto streamed = stream_file(fd, *entry.file, entry.size);
    if (!streamed) return streamed;
    streamed->offset = offset;
    if (auto patched = write_at(fd, crc_and_sizes(streamed->crc, streamed->size), offset + kCrcFieldOffset); !patched)
        return std::unexpected(patched.error());
    return streamed;
}

}  // namespace

ZipEntry memory_entry(std::string name, std::string bytes) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.size = bytes.size();
    entry.bytes = std::move(bytes);
    return entry;
}

std::optional<ZipEntry> file_entry(std::string name, const fs::path& path) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::nullopt;
    ZipEntry entry;
    entry.name = std::move(name);
    entry.file = path;
    entry.size = opened->size;
    return entry;
}

std::uint32_t crc32_of(std::string_view bytes) { return crc_update(0, bytes); }

Result<void> check_zip_limits(const std::vector<ZipEntry>& entries) {
    if (entries.size() > kZipEntryLimit)
        return std::unexpected(std::string("it would hold more than 65,535 files, more than a zip file can"));
    // Every size and offset is bounded by the whole archive's length.
    std::uint64_t total = kEndRecordBytes;
    for (const auto& entry : entries) {
        if (entry.name.size() > 0xFFFF)
            return std::unexpected(std::string("a file name in it is too long for a zip file"));
        total += kLocalHeaderBytes + kCentralHeaderBytes + 2 * entry.name.size() + entry.size;
        if (total >= kZipByteLimit)
            return std::unexpected(std::string("it would reach 4 GiB, more than a zip file can hold"));
    }
    return {};
}

Result<void> write_zip(int fd, const std::vector<ZipEntry>& entries) {
    if (auto fits = check_zip_limits(entries); !fits) return fits;
    std::string directory;
    std::uint64_t offset = 0;
    for (const auto& entry : entries) {
        auto written = write_entry(fd, entry, offset);
        if (!written) return std::unexpected(written.error());
        put_central_header(directory, entry.name, *written);
        offset += kLocalHeaderBytes + entry.name.size() + written->size;
    }
    return platform::write_all(fd, directory + end_record(entries.size(), directory.size(), offset));
}

}  // namespace qor::play
