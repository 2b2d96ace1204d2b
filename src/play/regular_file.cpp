/*
 * Opens a file once and reads bounded ranges from its descriptor with pread, so a read at any
 * offset doesn't move a shared file position.
 */
#include "play/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qor::play {

std::optional<RegularFile> open_regular_file(const std::filesystem::path& path) {
    auto opened = platform::open_regular_file(path);
    struct stat info {};
    // fstat on the opened descriptor gives the size, so it matches the file actually opened.
    if (!opened || ::fstat(opened->get(), &info) != 0) return std::nullopt;
    return RegularFile{std::move(*opened), static_cast<std::uint64_t>(info.st_size)};
}

std::string read_range(const RegularFile& file, std::uint64_t offset, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::pread(file.fd.get(), bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
        // An interrupted read is retried; zero bytes means the end.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace qor::play
