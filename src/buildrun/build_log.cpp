#include "buildrun/build_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "buildrun/build_events.h"

namespace qor::build {

namespace {

// The open build_last.log of the build now running; -1 when none.
struct BuildLogFile {
    std::mutex lock;
    int fd = -1;
};

BuildLogFile& build_log() {
    static BuildLogFile log;
    return log;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void open_build_log(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::lock_guard hold(build_log().lock);
    close_fd(build_log().fd);
    build_log().fd = fd;
}

void close_build_log() {
    std::lock_guard hold(build_log().lock);
    close_fd(build_log().fd);
}

void log_line(EventSink& events, std::string_view text) {
    {
        std::lock_guard hold(build_log().lock);
        if (build_log().fd >= 0) {
            std::string line;
            line.reserve(text.size() + 1);
            line.append(text).push_back('\n');
            write_all(build_log().fd, line);
        }
    }
    emit_log(events, text);
}

}  // namespace qor::build
