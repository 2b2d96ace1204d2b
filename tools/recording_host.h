// A Host without a window: it records events and window calls, answers
// pickers from a script, and runs "main loop" work on a queue drained by
// whoever waits for an answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "shell/dispatcher.h"
#include "shell/host.h"

namespace qor {

struct RecordedEvent {
    std::string name;
    std::string payload;  // JSON text
};

class RecordingHost : public Host {
public:
    void emit(const std::string& event, const std::string& payload_json) override;
    void show_window() override { note("show"); }
    void hide_window() override { note("hide"); }
    void minimise_window() override { note("minimise"); }
    void unminimise_window() override { note("unminimise"); }
    void focus_window() override { note("focus"); }
    void exit_loop(int code) override { note("exit " + std::to_string(code)); }
    std::optional<std::vector<std::string>> pick(const PickerRequest& request) override;
    std::optional<std::filesystem::path> resource_dir() override { return resources; }
    void run_on_main(std::function<void()> work) override;

    // Runs queued main-loop work until `done` holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> window_calls() const;
    // Waits until an event of that name has arrived.
    bool wait_for_event(const std::string& name, std::chrono::milliseconds limit);

    // Picker answers, used in order; none means the player cancelled.
    std::deque<std::optional<std::vector<std::string>>> picks;
    std::vector<PickerRequest> pick_requests;
    std::optional<std::filesystem::path> resources;

private:
    void note(std::string call);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Counts what changed_ announces (events, window calls, queued and run
    // main-loop jobs), so a change made while `done` is asked (the lock let
    // go) still wakes the pump.
    std::uint64_t changes_ = 0;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> window_calls_;
    std::deque<std::function<void()>> main_queue_;
};

// Runs one command through the real dispatcher and waits for its answer.
Result<std::string> invoke_and_wait(RecordingHost& host, std::shared_ptr<Running> running, std::string_view command,
                                    std::string_view payload_json,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace qor
