// Child processes started directly with posix_spawn: no shell ever parses
// an argument; their output captured and cut into lines.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/awaited_children.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/text.h"

// The launcher's current environment, copied afresh by merged_environment at each spawn, so
// changes made to it before a spawn reach that child.
extern char** environ;

namespace qor::platform {

namespace {

// Guards g_awaited, which spawn_child, the waiters, the reap thread and the reapers of
// running_processes reach from different threads.
std::mutex g_awaited_lock;
// Ids of children spawned here and not yet reaped by wait_child or wait_child_for; child_awaited
// lets the reapers of killed or forgotten children skip them, so no two waiters take one child.
std::set<int> g_awaited;

void note_awaited(int pid) {
    std::lock_guard hold(g_awaited_lock);
    g_awaited.insert(pid);
}

// The child was reaped: its id is free again.
void forget_awaited(int pid) {
    std::lock_guard hold(g_awaited_lock);
    g_awaited.erase(pid);
}

// Builds the child's environment in a sorted map, so each name appears once. Removals go before
// additions, so a name in both keeps the added value: with A=1 B=2 inherited, B removed and B=3
// added, the child gets A=1 B=3.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& added,
                                            const std::vector<std::string>& removed) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        // An entry without '=' cannot be split into name and value and is dropped.
        if (eq == std::string_view::npos) continue;
        vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
    for (const auto& name : removed) vars.erase(name);
    for (const auto& [name, value] : added) vars[name] = value;
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

struct PipePair {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

Result<PipePair> make_pipe() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of every child; dup2 onto descriptor 1 or 2 clears the flag
    // only on the copy the child uses.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    return PipePair{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Sets up where one standard stream of the child goes.
Result<void> route_stream(posix_spawn_file_actions_t& actions, Stream how, int target_fd, PipePair& pipe_out) {
    switch (how) {
        case Stream::Inherit: return {};
        // Null opens /dev/null write-only straight onto the target descriptor, so output is
        // discarded without a pipe.
        case Stream::Null: posix_spawn_file_actions_addopen(&actions, target_fd, "/dev/null", O_WRONLY, 0); return {};
        case Stream::Pipe: {
            auto made = make_pipe();
            if (!made) return std::unexpected(made.error());
            pipe_out = std::move(*made);
            // Only the child's copy of the write end stays open once spawn_child returns and
            // out_pipe or err_pipe is destroyed, so the reader sees end of file when the child and
            // its heirs close it.
            posix_spawn_file_actions_adddup2(&actions, pipe_out.write_end.get(), target_fd);
            return {};
        }
    }
    return {};
}

}  // namespace

Result<ChildProcess> spawn_child(const ChildSpec& spec) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (spec.in >= 0) posix_spawn_file_actions_adddup2(&actions, spec.in, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipes' ends close when this ends; the read ends the caller gets are released.
    PipePair out_pipe, err_pipe;
    // Standard output is routed first; when its pipe fails, standard error is not tried.
    auto routed = route_stream(actions, spec.out, 1, out_pipe);
    if (routed) routed = route_stream(actions, spec.err, 2, err_pipe);
    if (!routed) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(routed.error());
    }
    if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE would carry over exec; resetting it lets a child writing to a closed pipe
    // end as usual.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // The child would otherwise inherit the spawning thread's blocked signals.
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // own_session wins over own_group: a new session already makes the child leader of a new
    // group.
    if (spec.own_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (spec.own_group) {
        // Group 0 means the child's own pid becomes its group id.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::string program = spec.program.string();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    // argv points into argv_text, which must live until the spawn call returns.
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = merged_environment(spec.env_add, spec.env_remove);
    std::vector<char*> envp;
    for (auto& var : env_text) envp.push_back(var.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // A bare name is looked up on PATH, as a shell would.
    bool search = program.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn answers the error number itself rather than setting errno.
    if (rc != 0) return std::unexpected(os_error_text(rc));
    // Recorded before the caller sees the pid, so no reaper takes the child first.
    note_awaited(pid);
    return ChildProcess{pid, out_pipe.read_end.release(), err_pipe.read_end.release()};
}

bool child_awaited(int pid) {
    std::lock_guard hold(g_awaited_lock);
    return g_awaited.contains(pid);
}

// A killed child maps to 128 plus the signal, e.g. SIGKILL (9) gives 137; any other status gives
// -1.
static int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int wait_child(ChildProcess& child) {
    if (child.pid <= 0) return -1;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(child.pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    // The pid is cleared and forgotten even when waitpid failed, so a second call answers -1 at
    // once.
    forget_awaited(std::exchange(child.pid, -1));
    return got < 0 ? -1 : exit_code_of(status);
}

std::optional<int> wait_child_for(ChildProcess& child, std::chrono::milliseconds limit) {
    // No child answers -1, not none, so the caller never takes it for a child still running.
    if (child.pid <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        // Polls every 5 ms; 0 means the child still runs, and a zero limit gives one look.
        pid_t got = waitpid(child.pid, &status, WNOHANG);
        if (got == child.pid) {
            forget_awaited(std::exchange(child.pid, -1));
            return exit_code_of(status);
        }
        // A failure other than EINTR, such as ECHILD, counts as ended with -1.
        if (got < 0 && errno != EINTR) {
            forget_awaited(std::exchange(child.pid, -1));
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void close_child_pipes(ChildProcess& child) {
    // Each temporary FileDescriptor owns the descriptor and closes it at the end of the statement;
    // -1 is left behind.
    FileDescriptor(std::exchange(child.out_fd, -1));
    FileDescriptor(std::exchange(child.err_fd, -1));
}

void reap_when_ended(ChildProcess child) {
    close_child_pipes(child);
    try {
        // The thread's wait_child forgets the pid when the child is reaped.
        std::thread([child]() mutable { wait_child(child); }).detach();
    } catch (const std::system_error&) {
        // Without the thread the reaping of forgotten children takes it.
        forget_awaited(child.pid);
    }
}

namespace {

// The time left before a deadline, as poll takes it: -1 for none.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : end_(limit == kNoTimeLimit ? std::nullopt : std::optional(std::chrono::steady_clock::now() + limit)) {}
    std::chrono::milliseconds left() const {
        if (!end_) return kNoTimeLimit;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }
    // Clamped for poll's int: 3,000,000,000 ms left gives INT_MAX; with no end, -1 waits forever.
    int poll_timeout() const { return end_ ? static_cast<int>(std::min<long long>(left().count(), INT_MAX)) : -1; }
    bool passed() const { return end_ && left().count() == 0; }

private:
    std::optional<std::chrono::steady_clock::time_point> end_;
};

// Reads the stream until its end or the deadline; false when it brought
// more than `max_bytes`.
bool read_output(int fd, std::string& out, std::size_t max_bytes, const Deadline& deadline) {
    char buffer[65536];
    while (!deadline.passed()) {
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, deadline.poll_timeout());
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll failure stops reading but is not a size overrun.
        if (ready <= 0) return true;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        // out.size() never exceeds max_bytes, so the subtraction cannot wrap: with max 100, 90
        // held and 20 read, 20 > 10 ends it before appending.
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<CapturedRun> run_captured(ChildSpec spec, std::chrono::milliseconds limit, std::size_t max_bytes) {
    spec.out = Stream::Pipe;
    if (spec.err == Stream::Pipe) spec.err = Stream::Null;  // nobody would read it
    auto started = spawn_child(spec);
    if (!started) return std::unexpected(started.error());
    ChildProcess child = *started;
    const Deadline deadline(limit);
    CapturedRun run;
    // Output is read before waiting, so a child blocked on a full pipe cannot stall the wait.
    const bool within_size = read_output(child.out_fd, run.out, max_bytes, deadline);
    // Closing the read end first makes further writes by the child fail with SIGPIPE instead of
    // blocking.
    close_child_pipes(child);
    const auto pid = static_cast<std::uint32_t>(child.pid);
    std::optional<int> code;
    // An overrun leaves code empty, so the program is ended below; a passed deadline gives
    // wait_child_for one look.
    if (within_size) code = limit == kNoTimeLimit ? wait_child(child) : wait_child_for(child, deadline.left());
    if (code) {
        run.finished = true;
        run.exit_code = *code;
        return run;
    }
    // Still unreaped, so its id is still its own.
    if (spec.own_group || spec.own_session) end_process_group(child.pid);
    else kill_process_tree(pid);
    // Reaps the killed child itself: it is in g_awaited, so the tree or group ending left it to
    // its starter.
    wait_child(child);
    return run;
}

std::vector<std::string> collect_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (const auto& line : split_lines(output))
        if (auto trimmed = trim_ascii_space(line); !trimmed.empty()) lines.emplace_back(trimmed);
    return lines;
}

}  // namespace qor::platform
