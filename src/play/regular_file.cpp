#include "play/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qor::play {

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& path) {
    auto file = platform::open_regular_file(path);
    struct stat info {};
    if (!file || ::fstat(file->get(), &info) != 0) return std::nullopt;
    return RegularFile(std::move(*file), static_cast<std::uint64_t>(info.st_size));
}

std::string RegularFile::read_range(std::uint64_t offset, std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::pread(file_.get(), bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace qor::play
