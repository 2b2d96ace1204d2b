// A launcher folder with the fake builder as its game code, an install
// folder, and the build commands run through the real dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buildrun/running.h"
#include "recording_host.h"
#include "records/records.h"
#include "test_support.h"

namespace qor::testing {

using namespace std::chrono_literals;

inline const fs::path kFakeBuilder = fs::path(QOR_TEST_FIXTURES) / "fake_builder";

// The pids a hanging fake builder noted: its own and its grandchild's.
inline std::vector<int> noted_pids(const fs::path& file) {
    std::vector<int> pids;
    std::istringstream words(read_file(file));
    for (int pid; words >> pid;) pids.push_back(pid);
    return pids;
}

// An add-on NSP that the test pins know, written by the dump generator
// once per index and copy, then copied.
inline void make_addon(const fs::path& out, unsigned index, unsigned copy = 0) {
    static TempDir made;
    const fs::path original = made / (std::to_string(index) + "-" + std::to_string(copy) + ".nsp");
    if (!fs::exists(original)) {
        platform::ChildSpec spec;
        spec.program = "python3";
        spec.args = {(fs::path(QOR_TEST_FIXTURES) / "make_dump.py").string(),
                     "addon",
                     original.string(),
                     std::to_string(index),
                     "--copy",
                     std::to_string(copy)};
        ToolRun run = run_tool(spec, kPatience);
        ASSERT_EQ(run.exit_code, 0) << "make_dump.py addon " << original;
    }
    fs::create_directories(out.parent_path());
    fs::copy_file(original, out, fs::copy_options::overwrite_existing);
}

inline std::string json_text(std::string_view text) { return compact_json(Json(text)); }

class BuildFixture {
public:
    BuildFixture() : script_env_("QOR_FAKE_BUILDER", (dir_ / "script.json").string()) {
        // As the launcher: what a build starts stays in this process's tree.
        platform::become_child_subreaper();
        resources_ = dir_ / "resources";
        fs::create_directories(builder() / "python" / "bin");
        fs::create_symlink("/usr/bin/python3", builder() / "python" / "bin" / "python3");
        fs::create_directories(builder() / "tools");
        fs::copy(kFakeBuilder, game_code(), fs::copy_options::recursive);
        install_ = dir_ / "install";
        host.resources = resources_;
        script({});
    }
    ~BuildFixture() {
        // Whatever the test did, no build and no builder outlive it.
        // Counted first: busy clears just before build-done goes out.
        const std::size_t ended = event_count(host, "build-done");
        if (running->busy.load()) {
            invoke("cancel_build", "{}");
            wait_for_events(host, "build-done", ended + 1);
        }
        // Only what still runs: the id of a process that has ended may
        // already belong to another.
        for (const auto& file : pid_files_)
            for (int pid : noted_pids(file))
                if (process_alive(pid)) ::kill(pid, SIGKILL);
    }

    fs::path dir() const { return dir_.path(); }
    fs::path resources() const { return resources_; }
    fs::path builder() const { return resources_ / "builder"; }
    fs::path game_code() const { return builder() / "src"; }
    fs::path install() const { return install_; }
    fs::path record_file() const { return dir_ / "runs.jsonl"; }
    fs::path log_file() const { return install_ / "logs" / "build_last.log"; }

    // The fake builder's script: what each of its runs does.
    void script(const Json& runs) {
        write_file(dir_ / "script.json", compact_json(Json{{"record", record_file().string()}, {"runs", runs}}));
    }
    // A file a hanging builder notes its pids in; those pids are killed at the end.
    fs::path pid_file(const std::string& name) {
        pid_files_.push_back(dir_ / name);
        return pid_files_.back();
    }

    Json plan(Json overrides = Json::object()) const {
        Json plan{{"mode", "files"},
                  {"paths", Json::object()},
                  {"install", install_.string()},
                  {"fsr", true},
                  {"dlss", true},
                  {"saves", "install"},
                  {"fresh", false}};
        for (auto& [key, value] : overrides.items()) plan[key] = value;
        return plan;
    }

    Result<std::string> invoke(std::string_view command, std::string_view args) {
        return invoke_and_wait(host, running, command, args, kPatience);
    }
    Result<std::string> start(const Json& plan) { return invoke("start_build", compact_json(Json{{"plan", plan}})); }

    // Starts the build and waits for its end (not an earlier build's).
    void build(const Json& plan) {
        const std::size_t ended = event_count(host, "build-done");
        auto started = start(plan);
        ASSERT_TRUE(started.has_value()) << started.error();
        ASSERT_TRUE(wait_for_events(host, "build-done", ended + 1)) << "the build did not end";
    }

    // Every event as "name payload".
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        for (const auto& event : host.events()) lines.push_back(event.name + " " + event.payload);
        return lines;
    }
    // The texts of the build-log events, one line each.
    std::string logged_text() const {
        std::string text;
        for (const auto& event : host.events())
            if (event.name == "build-log") text += Json::parse(event.payload).get<std::string>() + "\n";
        return text;
    }
    // The fake builder's runs, as it noted them.
    std::vector<Json> runs() const {
        std::vector<Json> runs;
        std::istringstream lines(read_file(record_file()));
        for (std::string line; std::getline(lines, line);) runs.push_back(Json::parse(line));
        return runs;
    }

    // Waits until a hanging builder noted its pids; answers them.
    std::vector<int> wait_for_pids(const fs::path& file) {
        wait_until([&] { return noted_pids(file).size() == 2; }, kPatience);
        return noted_pids(file);
    }

    RecordingHost host;
    std::shared_ptr<Running> running = std::make_shared<Running>();

private:
    TempDir dir_;
    ScopedEnv script_env_;
    fs::path resources_, install_;
    std::vector<fs::path> pid_files_;
};

// Event lines, as BuildFixture::events() gives them.
inline std::string log_event(std::string_view text) { return "build-log " + json_text(text); }
inline std::string step_event(std::string_view id, std::string_view state) {
    return "build-step " + compact_json(Json{{"id", id}, {"state", state}});
}
inline std::string done_event(bool ok, std::string_view message) {
    return "build-done " + compact_json(Json{{"ok", ok}, {"message", message}});
}

}  // namespace qor::testing
