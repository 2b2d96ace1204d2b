/*
 * Computes SHA-256 over a byte range of an open file through OpenSSL and keeps the results in one
 * process-wide map guarded by a mutex. range_sha256 builds a key from fstat (device, inode, size,
 * both times) plus the range and answers from the map on a hit. On a miss it hashes, then stores
 * the digest only when the key was the same before and after and both times were at least two
 * seconds old when hashing began. A relaxed atomic counts each hash actually computed.
 */
#include "check/digest_memo.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "check/pins.h"
#include "platform/platform.h"

namespace qor::check {

namespace {

// Large reads keep the digest, not the system calls, the slow part.
constexpr std::size_t kReadBytes = 2 * 1024 * 1024;
// A file changed this recently might change again within the same tick of
// the file system's clock without its times moving: such digests are not kept.
constexpr std::int64_t kRacyNanoseconds = 2'000'000'000;
// Far more add-on archives than a player has; the memo starts over past it.
constexpr std::size_t kMemoLimit = 4096;

// Every field must match for a hit, so a new inode, size or time, or a different range, makes a
// different key and the file is hashed again.
struct MemoKey {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified_ns;
    std::int64_t changed_ns;
    std::uint64_t offset;
    std::uint64_t length;

    auto tie() const { return std::tie(device, inode, size, modified_ns, changed_ns, offset, length); }
    bool operator<(const MemoKey& other) const { return tie() < other.tie(); }
    bool operator==(const MemoKey& other) const { return tie() == other.tie(); }
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// None when fstat fails; the caller then hashes without consulting or filling the memo.
std::optional<MemoKey> memo_key(int fd, std::uint64_t offset, std::uint64_t length) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return MemoKey{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
                   offset,      length};
}

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

struct Memo {
    std::mutex lock;
    std::map<MemoKey, Sha256> digests;
    std::atomic<std::uint64_t> computed{0};
};

Memo& memo() {
    static Memo instance;
    return instance;
}

std::optional<Sha256> remembered(const MemoKey& key) {
    std::lock_guard guard(memo().lock);
    auto found = memo().digests.find(key);
    if (found == memo().digests.end()) return std::nullopt;
    return found->second;
}

// At 4096 entries the whole map is cleared rather than trimmed before the new digest goes in; a
// key already present is overwritten.
void remember(const MemoKey& key, const Sha256& digest) {
    std::lock_guard guard(memo().lock);
    if (memo().digests.size() >= kMemoLimit) memo().digests.clear();
    memo().digests[key] = digest;
}

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// Reads until `length` bytes are consumed or pread returns 0 at end of file, so a file that ends
// early yields the digest of what exists; file_sha256_hex relies on this by passing UINT64_MAX.
// EINTR retries the same read; any other error fails the whole hash.
Result<Sha256> hash_range(int fd, std::uint64_t offset, std::uint64_t length) {
    DigestContext digest;
    if (!digest.ctx || EVP_DigestInit_ex(digest.ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected("SHA-256 is not available");
    // The offset is cast to off_t for pread and posix_fadvise, so values above INT64_MAX are
    // refused as invalid.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(platform::os_error_text(EINVAL));
    ::posix_fadvise(fd, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(kReadBytes);
    std::uint64_t left = length;
    std::uint64_t at = offset;
    while (left > 0) {
        // Takes the smaller of what is left and the buffer, so the last chunk is short rather than
        // reading past the range.
        std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::os_error_text(errno));
        }
        if (got == 0) break;
        EVP_DigestUpdate(digest.ctx.get(), buffer.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
        left -= static_cast<std::uint64_t>(got);
    }
    Sha256 out{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(digest.ctx.get(), out.data(), &size);
    return out;
}

}  // namespace

Result<Sha256> range_sha256(const platform::FileDescriptor& file, std::uint64_t offset, std::uint64_t length) {
    auto before = memo_key(file.get(), offset, length);
    if (before) {
        if (auto digest = remembered(*before)) return *digest;
    }
    std::int64_t started = now_ns();
    auto digest = hash_range(file.get(), offset, length);
    // Counted whether or not hashing succeeded, but only on a memo miss.
    memo().computed.fetch_add(1, std::memory_order_relaxed);
    if (!digest || !before) return digest;
    auto after = memo_key(file.get(), offset, length);
    // A changed key means the file moved under the read, so the digest may mix old and new bytes
    // and is not kept.
    bool unchanged = after && *after == *before;
    // Example: hashing starts at 100 s; a file modified at 99 s fails this test and is hashed
    // again next time, while one modified at 97 s is stored.
    bool settled = before->changed_ns < started - kRacyNanoseconds && before->modified_ns < started - kRacyNanoseconds;
    if (unchanged && settled) remember(*before, *digest);
    return digest;
}

Result<std::string> file_sha256_hex(const fs::path& path) {
    auto file = platform::open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    auto digest = range_sha256(*file, 0, UINT64_MAX);
    if (!digest) return std::unexpected(digest.error());
    return sha256_hex(*digest);
}

std::string sha256_hex(const Sha256& digest) {
    return hex_digest(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void clear_digest_memo() {
    std::lock_guard guard(memo().lock);
    memo().digests.clear();
}

std::uint64_t digests_computed() { return memo().computed.load(std::memory_order_relaxed); }

}  // namespace qor::check
