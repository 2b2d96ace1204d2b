// Child processes started directly with posix_spawn: no shell ever parses
// an argument.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace qor::platform {

namespace {

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& added,
                                            const std::vector<std::string>& removed) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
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
    int read_end = -1;
    int write_end = -1;
};

std::expected<PipePair, std::string> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    return PipePair{fds[0], fds[1]};
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Sets up where one standard stream of the child goes.
std::expected<void, std::string> route_stream(posix_spawn_file_actions_t& actions, Stream how, int target_fd,
                                              PipePair& pipe_out) {
    switch (how) {
        case Stream::Inherit:
            return {};
        case Stream::Null:
            posix_spawn_file_actions_addopen(&actions, target_fd, "/dev/null", O_WRONLY, 0);
            return {};
        case Stream::Pipe: {
            auto made = make_pipe();
            if (!made) return std::unexpected(made.error());
            pipe_out = *made;
            posix_spawn_file_actions_adddup2(&actions, pipe_out.write_end, target_fd);
            return {};
        }
    }
    return {};
}

}  // namespace

std::expected<ChildProcess, std::string> spawn_child(const ChildSpec& spec) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    PipePair out_pipe, err_pipe;
    auto cleanup = [&] {
        posix_spawn_file_actions_destroy(&actions);
        close_fd(out_pipe.write_end);
        close_fd(err_pipe.write_end);
    };
    if (auto routed = route_stream(actions, spec.out, 1, out_pipe); !routed) {
        cleanup();
        return std::unexpected(routed.error());
    }
    if (auto routed = route_stream(actions, spec.err, 2, err_pipe); !routed) {
        cleanup();
        close_fd(out_pipe.read_end);
        return std::unexpected(routed.error());
    }
    if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (spec.own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::string program = spec.program.string();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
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
    cleanup();
    if (rc != 0) {
        close_fd(out_pipe.read_end);
        close_fd(err_pipe.read_end);
        return std::unexpected(os_error_text(rc));
    }
    return ChildProcess{pid, out_pipe.read_end, err_pipe.read_end};
}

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
    child.pid = -1;
    return got < 0 ? -1 : exit_code_of(status);
}

std::optional<int> wait_child_for(ChildProcess& child, std::chrono::milliseconds limit) {
    if (child.pid <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t got = waitpid(child.pid, &status, WNOHANG);
        if (got == child.pid) {
            child.pid = -1;
            return exit_code_of(status);
        }
        if (got < 0 && errno != EINTR) {
            child.pid = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void close_child_pipes(ChildProcess& child) {
    close_fd(child.out_fd);
    close_fd(child.err_fd);
}

std::expected<CapturedRun, std::string> run_captured(ChildSpec spec) {
    spec.out = Stream::Pipe;
    auto started = spawn_child(spec);
    if (!started) return std::unexpected(started.error());
    ChildProcess child = *started;
    CapturedRun run;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(child.out_fd, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close_child_pipes(child);
    run.exit_code = wait_child(child);
    return run;
}

}  // namespace qor::platform
