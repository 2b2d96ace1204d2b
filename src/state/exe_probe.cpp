// Questions asked of the built game's program file: its version, and
// whether it is running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/platform.h"
#include "state/install_folder.h"

namespace qor::state {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kVersionLimit = std::chrono::seconds(5);
constexpr int kPollMs = 50;

// Reads what the pipe holds now; false once it reached its end.
bool drain(int fd, std::string& out) {
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits up to `ms` for output (or its end) on the pipe.
void wait_readable(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, ms);
}

// Reads the rest of the output of a program that has ended, until the
// pipe's end or the deadline (a child of the game may still hold it open).
void read_rest(int fd, std::string& out, Clock::time_point deadline) {
    while (drain(fd, out)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        wait_readable(fd, static_cast<int>(std::min<long long>(left, kPollMs)));
    }
}

void kill_and_reap(platform::ChildProcess& child) {
    ::kill(child.pid, SIGKILL);
    platform::wait_child(child);
}

}  // namespace

std::string exe_version(const fs::path& exe) {
    platform::ChildSpec spec;
    spec.program = exe;
    spec.args = {"--version"};
    spec.out = platform::Stream::Pipe;
    auto started = platform::spawn_child(spec);
    if (!started) return "";
    platform::ChildProcess child = *started;
    ::fcntl(child.out_fd, F_SETFL, ::fcntl(child.out_fd, F_GETFL) | O_NONBLOCK);
    const auto start = Clock::now();
    std::string out;
    bool open = true;
    while (true) {
        // Reading while waiting keeps a talkative game from filling the pipe.
        if (open) open = drain(child.out_fd, out);
        auto ended = platform::wait_child_for(child, std::chrono::milliseconds(0));
        if (ended) {
            if (open) read_rest(child.out_fd, out, start + kVersionLimit);
            break;
        }
        if (Clock::now() - start >= kVersionLimit) {
            kill_and_reap(child);
            out.clear();
            break;
        }
        if (open) wait_readable(child.out_fd, kPollMs);
        else ::usleep(kPollMs * 1000);
    }
    platform::close_child_pipes(child);
    if (platform::valid_utf8(out) != out) return "";
    return trim(out);
}

bool game_exe_in_use(const fs::path& install) {
    const fs::path exe = game_exe(install);
    int fd = ::open(exe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return platform::program_file_running(exe);
    }
    return errno == ETXTBSY || errno == EACCES;
}

std::expected<fs::path, std::string> launcher_executable() { return platform::own_program_file(); }

}  // namespace qor::state
