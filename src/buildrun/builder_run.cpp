#include "buildrun/builder_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>

#include "buildrun/build_log.h"
#include "buildrun/line_reader.h"
#include "buildrun/protocol.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qor::buildrun {

namespace {

constexpr int kOutputPipeBytes = 1 << 20;

// `Parts`: a vector or deque of strings.
template <class Parts>
std::string joined(const Parts& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text.append(separator);
        text.append(parts[i]);
    }
    return text;
}

// Whether the child has ended; it is not reaped, so its id stays its own.
bool has_ended(int pid) {
    siginfo_t info{};
    int rc;
    do rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (rc < 0 && errno == EINTR);
    return rc < 0 || info.si_pid != 0;
}

// Blocks until the child has ended, without reaping it.
void wait_until_ended(int pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
}

// The stored process is taken out and reaped; -1 when none was stored.
std::optional<int> take_out_and_reap(Running& running) {
    std::lock_guard hold(running.child_lock);
    if (!running.child) return std::nullopt;
    platform::ChildProcess child = *running.child;
    running.child.reset();
    return platform::wait_child(child);
}

// The error-output reader runs beside the output reader.
class ErrorReader {
public:
    ErrorReader(EventSink& events, int fd, std::function<bool()> give_up) {
        try {
            thread_ = std::thread([this, &events, fd, give_up = std::move(give_up)] {
                tail_ = pump_builder_stderr(events, fd, give_up);
            });
        } catch (const std::system_error&) {
            platform::FileDescriptor unread(fd);  // closed, so the builder is not left blocked on a full pipe
        }
    }
    std::string join() {
        if (thread_.joinable()) thread_.join();
        return tail_;
    }
    ~ErrorReader() { join(); }

private:
    std::string tail_;
    std::thread thread_;
};

}  // namespace

platform::ChildSpec builder_command(const BuilderPaths& paths, std::string_view module,
                                    const std::vector<std::string>& args) {
    platform::ChildSpec spec;
    spec.program = paths.python;
    spec.args = {"-u", "-c", std::string(kBootstrap), platform::path_text(paths.game_code), std::string(module)};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.working_dir = paths.game_code;
    spec.out = platform::Stream::Inherit;
    spec.err = platform::Stream::Inherit;
    // Its session is ended with it, so nothing it started outlives the run:
    // a helper that moved to a group of its own stays in the session, also
    // after the builder itself has ended.
    spec.own_session = true;
    return spec;
}

platform::ChildSpec builder_run_command(const BuilderPaths& paths, const fs::path& config, std::string_view module,
                                        const std::vector<std::string>& args) {
    platform::ChildSpec spec = builder_command(paths, module, args);
    spec.out = platform::Stream::Pipe;
    spec.err = platform::Stream::Pipe;
    spec.env_add = {{"QOR_CONFIG", platform::path_text(config)},
                    {"QOR_PROGRESS", "1"},
                    {"QOR_PROGRESS_FILES", "1"},
                    {"PYTHONIOENCODING", "utf-8"}};
    if (paths.tools) {
        spec.env_remove.push_back("CC");
        spec.env_add.emplace_back("PYTHONPYCACHEPREFIX",
                                  platform::path_text(config.parent_path() / "work" / "pycache"));
        fs::path sdl3 = paths.tools->parent_path() / "sdl3";
        std::error_code ec;
        if (fs::is_directory(sdl3, ec)) spec.env_add.emplace_back("QOR_SDL3_DIR", platform::path_text(sdl3));
    }
    return spec;
}

Result<void> run_builder(EventSink& events, Running& running, const BuilderPaths& paths, const fs::path& config,
                         std::string_view module, const std::vector<std::string>& args) {
    if (running.cancel.load()) return std::unexpected(std::string("cancelled"));
    log_line(events, "> python -m " + std::string(module) + " " + joined(args, " "));
    auto started = platform::spawn_child(builder_run_command(paths, config, module, args));
    if (!started) return std::unexpected("couldn't start Python (" + started.error() + ")");
    const int pid = started->pid;
    platform::FileDescriptor out(started->out_fd);
    // Room for a burst of output, so a fast builder is not held up waiting
    // for each read; the system may refuse, which only costs speed.
    ::fcntl(out.get(), F_SETPIPE_SZ, kOutputPipeBytes);
    {
        std::lock_guard hold(running.child_lock);
        running.child = platform::ChildProcess{pid, -1, -1};
    }
    // A stop that came while the builder was starting found nothing to end.
    if (running.cancel.load()) platform::end_process_group(pid);
    // A stopped builder whose output is still held open by a process out of
    // reach (one that left for a session of its own) must not keep the build
    // waiting.
    auto give_up = [&running, pid] { return running.cancel.load() && has_ended(pid); };
    std::string tail;
    {
        ErrorReader errors(events, started->err_fd, give_up);
        read_lines(
            out.get(), [&events](std::string_view line) { handle_builder_line(events, line); }, give_up);
        out.reset();
        tail = errors.join();
    }
    // Waiting happens outside the lock, so a stop can still reach a builder
    // that closed its output but goes on running.
    wait_until_ended(pid);
    platform::end_process_group(pid);
    std::optional<int> exit_code = take_out_and_reap(running);
    if (running.cancel.load()) return std::unexpected(std::string("cancelled"));
    if (!exit_code || *exit_code != 0) return std::unexpected(tail.empty() ? std::string(module) + " failed" : tail);
    return {};
}

std::string pump_builder_stderr(EventSink& events, int fd, const std::function<bool()>& give_up) {
    const platform::FileDescriptor stream(fd);  // closed once read
    constexpr size_t kTailLines = 8;
    std::deque<std::string> tail;
    read_lines(
        fd,
        [&](std::string_view line) {
            log_line(events, line);
            if (tail.size() == kTailLines) tail.pop_front();
            tail.emplace_back(line);
        },
        give_up);
    return joined(tail, "\n");
}

int wait_builder(platform::ChildProcess& child) {
    wait_until_ended(child.pid);
    platform::end_process_group(child.pid);
    return platform::wait_child(child);
}

std::int64_t probe_protocol(const BuilderPaths& paths, std::chrono::milliseconds limit) {
    constexpr size_t kKeepBytes = 4096;
    platform::ChildSpec spec = builder_command(paths, kBuildModule, {"--protocol"});
    spec.err = platform::Stream::Null;
    auto run = platform::run_captured(spec, limit, kKeepBytes);
    if (!run || !run->finished || !platform::is_utf8(run->out)) return 1;
    return platform::read_number<std::int64_t>(platform::trim_space(run->out)).value_or(1);
}

}  // namespace qor::buildrun
