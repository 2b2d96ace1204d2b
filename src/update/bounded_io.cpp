/*
 * Bounds two kinds of reads: a file's bytes, refused unless it is a regular file within a size,
 * and a child's piped output, read under a size limit and a deadline. read_utf8_text builds on
 * read_regular_file and turns every failure into none. run_bounded polls the pipe with what
 * remains of the deadline, then closes the pipes, waits for the child with the time left, and
 * kills and reaps it when it overran either limit or did not end in time.
 */
#include "update/bounded_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/text.h"

namespace qor::update {

namespace fs = std::filesystem;
using platform::os_error_text;

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came.
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) return std::unexpected(os_error_text(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(os_error_text(errno));
    // A folder gets its own error text; pipes, devices and other files that are not regular get
    // EINVAL's text.
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(os_error_text(EINVAL));
    // The size at open is checked first, so an oversized file is refused before anything is read.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::unexpected(os_error_text(EFBIG));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error_text(errno));
        if (n == 0) return bytes;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(os_error_text(EFBIG));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_utf8_text(const fs::path& path, std::size_t max_bytes) {
    auto bytes = read_regular_file(path, max_bytes);
    if (!bytes || !platform::is_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

Result<BoundedRun> run_bounded(platform::ChildSpec spec, std::size_t max_bytes,
                               std::chrono::milliseconds limit) {
    spec.out = platform::Stream::Pipe;
    spec.err = platform::Stream::Null;
    auto started = platform::spawn_child(spec);
    if (!started) return std::unexpected(started.error());
    platform::ChildProcess child = *started;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    BoundedRun run;
    char buffer[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // duration_cast truncates, so less than a millisecond left counts as none: the time limit
        // has passed.
        if (left.count() <= 0) {
            run.cut_short = true;
            break;
        }
        pollfd ready{child.out_fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) break;
        // A poll that timed out or was interrupted loops back, where the recomputed time left
        // decides whether the run is cut short.
        if (polled <= 0) continue;
        ssize_t n = ::read(child.out_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end of the output, or a read error, stops reading without marking the run cut short.
        if (n <= 0) break;
        if (run.out.size() + static_cast<std::size_t>(n) > max_bytes) {
            run.cut_short = true;
            break;
        }
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    platform::close_child_pipes(child);
    // A child that closed its output may still run: it gets what is left of the time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<int> ended;
    // A run already cut short is not waited on: it goes straight to the kill.
    if (!run.cut_short) ended = platform::wait_child_for(child, std::max(left, std::chrono::milliseconds(0)));
    if (!ended) {
        run.cut_short = true;
        ::kill(child.pid, SIGKILL);
        // The killed child is reaped, so exit_code holds what wait_child reports for it.
        ended = platform::wait_child(child);
    }
    run.exit_code = *ended;
    return run;
}

}  // namespace qor::update
