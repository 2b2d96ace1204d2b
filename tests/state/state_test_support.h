// What the launcher-state tests share: a sandbox for the per-user folder and
// home, installs holding the fake game, and commands run through the real
// dispatcher of this process (run_qor_invoke runs it in a process of its own).
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "records/records.h"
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
inline fs::path place_game(const fs::path& install, const fs::path& where = "work/build", std::string_view conf = "") {
    const fs::path folder = install / where;
    fs::create_directories(folder);
    fs::copy_file(QOR_FAKE_GAME, folder / "qor.exe", fs::copy_options::overwrite_existing);
    if (!conf.empty()) write_file(folder / "fake_game.conf", conf);
    return folder / "qor.exe";
}

// The fake game running until the end of the scope (then killed and reaped).
class RunningGame {
public:
    explicit RunningGame(const fs::path& exe) {
        platform::ChildSpec spec;
        spec.program = exe;
        auto started = platform::spawn_child(spec);
        if (started) child_ = *started;
        else error_ = started.error();
    }
    ~RunningGame() { stop(); }
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

    bool started() const { return child_.pid > 0; }
    const std::string& error() const { return error_; }
    void stop() {
        if (child_.pid <= 0) return;
        ::kill(child_.pid, SIGKILL);
        platform::wait_child(child_);
    }

private:
    platform::ChildProcess child_;
    std::string error_;
};

// One command through the dispatcher of this process.
inline Result<std::string> invoke(const std::string& command, const std::string& args,
                                  std::shared_ptr<Running> running = std::make_shared<Running>()) {
    RecordingHost host;
    return invoke_and_wait(host, std::move(running), command, args, std::chrono::seconds(30));
}

// The answer's JSON text, or "err <text>".
inline std::string answer_text(const Result<std::string>& result) { return result ? *result : "err " + result.error(); }

// The answer, asked again while a game of another test on this machine runs.
inline std::string answer_once_no_game_runs(const std::function<std::string()>& ask) {
    std::string answer;
    wait_until([&] { return (answer = ask()) != "err Close the game first."; }, std::chrono::minutes(2));
    return answer;
}

// A command through the dispatcher, asked again while a game of another test runs.
inline std::string answer_no_game_runs(const std::string& command, const Json& args) {
    return answer_once_no_game_runs([&] { return answer_text(invoke(command, args.dump())); });
}

inline std::string move_saves(const fs::path& install, const std::string& to) {
    return answer_no_game_runs("move_saves", Json{{"install", install.string()}, {"to", to}});
}

// The first line of config.toml in an install the launcher made.
inline const std::string kLauncherConfig =
    "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n";

// game.ini sending the saves to the install, or to the per-user folder `data_dir`.
inline std::string game_ini_naming(const fs::path& data_dir, bool install) {
    if (install) return "QOR_SAVE=../../save\nQOR_SETTINGS_FILE=../../settings.ini\n";
    return "QOR_SAVE=" + (data_dir / "save").string() + "\nQOR_SETTINGS_FILE=" + (data_dir / "settings.ini").string() +
           "\n";
}

// A save and the settings file at a place (an install or the per-user folder).
inline void saves_at(const fs::path& place) {
    write_file(place / "save" / "slot.sav", "a year of play");
    write_file(place / "settings.ini", "QOR_THEME=derira\n");
}

// Everything below a folder, links not followed: each file's bytes, each
// link's target, each folder.
inline std::map<fs::path, std::string> everything_below(const fs::path& folder) {
    std::map<fs::path, std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        const fs::path name = it->path().lexically_relative(folder);
        if (fs::is_symlink(status)) found[name] = "link to " + fs::read_symlink(it->path(), ec).string();
        else if (fs::is_directory(status)) found[name] = "folder";
        else found[name] = read_file(it->path());
    }
    return found;
}

}  // namespace qor::testing
