// What the launcher-state tests share: a sandbox for the per-user folder and
// home, installs holding the fake game, and running commands through the
// real dispatcher (in this process, or in qor-invoke with a time limit).
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "recording_host.h"
#include "test_support.h"

namespace qor::testing {

// Per-user folder, home and state file inside one temporary folder.
struct Sandbox {
    TempDir root;
    ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
    ScopedEnv home{"HOME", (root / "home").string()};
    ScopedEnv config_home{"XDG_CONFIG_HOME", (root / "home" / ".config").string()};
    ScopedEnv state_file{"QOR_LAUNCHER_STATE", std::nullopt};

    fs::path data_dir() const { return root / "data" / "QOR Zarore"; }
    fs::path launcher_json() const { return data_dir() / "launcher.json"; }
    fs::path operator/(const fs::path& child) const { return root / child; }
};

// The fake game (qor.exe) placed at <install>/<where>/qor.exe, with its
// behaviour file beside it.
inline fs::path place_game(const fs::path& install, const fs::path& where = "work/build",
                           std::string_view conf = "") {
    const fs::path folder = install / where;
    fs::create_directories(folder);
    fs::copy_file(QOR_FAKE_GAME, folder / "qor.exe", fs::copy_options::overwrite_existing);
    if (!conf.empty()) write_file(folder / "fake_game.conf", conf);
    return folder / "qor.exe";
}

struct ProcessRun {
    int exit_code = -1;
    std::string out;
    bool timed_out = false;
};

// Runs a program with its output captured; killed (with its children)
// when it outlives the limit.
inline ProcessRun run_with_limit(platform::ChildSpec spec, std::chrono::milliseconds limit) {
    spec.out = platform::Stream::Pipe;
    auto started = platform::spawn_child(spec);
    if (!started) return {};
    platform::ChildProcess child = *started;
    ProcessRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        pollfd entry{child.out_fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::read(child.out_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<size_t>(n));
    }
    if (run.timed_out) platform::kill_process_tree(static_cast<std::uint32_t>(child.pid));
    auto code = platform::wait_child_for(child, std::chrono::seconds(10));
    if (!code) {
        ::kill(child.pid, SIGKILL);
        code = platform::wait_child(child);
    }
    platform::close_child_pipes(child);
    run.exit_code = *code;
    return run;
}

// qor-invoke COMMAND ARGS with extra flags; its printed lines.
inline ProcessRun qor_invoke(const std::string& command, const std::string& args,
                             std::vector<std::string> flags = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    platform::ChildSpec spec;
    spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
    spec.args = std::move(flags);
    spec.args.push_back(command);
    spec.args.push_back(args);
    return run_with_limit(spec, limit);
}

// One command through the dispatcher of this process.
inline CallResult invoke(const std::string& command, const std::string& args,
                         std::shared_ptr<Running> running = std::make_shared<Running>()) {
    RecordingHost host;
    return invoke_and_wait(host, std::move(running), command, args, std::chrono::seconds(30));
}

// The answer's JSON text, or "err <text>".
inline std::string answer_text(const CallResult& result) { return result ? *result : "err " + result.error(); }

}  // namespace qor::testing
