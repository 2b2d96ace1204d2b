// Clocks: Unix seconds, and times in the 100 ns units file times use
// (CLOCK_REALTIME, its coarse variant, and a file's modification time).
#include <sys/stat.h>

#include <ctime>

#include "platform/platform.h"

namespace qor::platform {

std::uint64_t unix_seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

namespace {
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;

std::uint64_t to_100ns(const timespec& time) {
    if (time.tv_sec < 0) return kUnixEpochIn100ns;
    return kUnixEpochIn100ns + static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}
}  // namespace

std::uint64_t precise_time_100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return to_100ns(now);
}

std::uint64_t file_stamp_time_100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return to_100ns(now);
}

std::optional<std::uint64_t> file_write_time_100ns(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return to_100ns(info.st_mtim);
}

}  // namespace qor::platform
