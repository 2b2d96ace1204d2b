// What the play tests share: an install holding the fake game, the
// variables it was started with, and a command's events awaited.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "state/state_test_support.h"

namespace qor::testing {

// An install with the fake game in work/build and the given behaviour file.
struct GameInstall {
    TempDir root;
    fs::path path() const { return root / "install"; }
    fs::path record() const { return root / "record.txt"; }
    fs::path starts() const { return root / "starts.txt"; }

    explicit GameInstall(const std::string& conf = "") {
        place_game(path());
        behave(conf);
    }
    // The game's behaviour from its next start on.
    void behave(const std::string& conf) const {
        write_file(path() / "work/build/fake_game.conf",
                   "record=" + record().string() + "\nstarts=" + starts().string() + "\n" + conf);
    }
    // The process ids of the copies started so far, in order.
    std::vector<pid_t> started() const {
        std::vector<pid_t> pids;
        std::istringstream lines(fs::exists(starts()) ? read_file(starts()) : "");
        for (pid_t pid; lines >> pid;) pids.push_back(pid);
        return pids;
    }
    // The QOR_ variables the game received, "NAME=value" in name order.
    std::vector<std::string> game_env() const {
        std::vector<std::string> vars;
        std::istringstream lines(read_file(record()));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("env ")) vars.push_back(line.substr(4));
        return vars;
    }
};

// Waits until the host holds `count` events, then a moment longer for any
// that should not come.
inline std::vector<RecordedEvent> events_when(RecordingHost& host, size_t count,
                                              std::chrono::milliseconds limit = kPatience) {
    host.pump_until([&] { return host.events().size() >= count; }, limit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return host.events();
}

// "name payload" of each event, in order.
inline std::vector<std::string> event_lines(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) lines.push_back(event.name + " " + event.payload);
    return lines;
}

// The ids of this process's children (zombies included).
inline std::vector<pid_t> child_pids() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent;
        if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

// The number of threads of this process.
inline size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace qor::testing
