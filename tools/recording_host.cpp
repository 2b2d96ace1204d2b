/*
 * Stands in for a windowed Host: events and window calls are appended under one mutex, pickers
 * take scripted answers in order, and run_on_main only queues work. Queued jobs run solely inside
 * pump_until, on whichever thread is waiting there, as invoke_and_wait and wait_for_event do. Each
 * change bumps a counter and notifies the condition variable, so a waiting pump rechecks its
 * condition.
 */
#include "recording_host.h"

namespace qor {

void RecordingHost::emit(const std::string& event, const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
    ++changes_;
    changed_.notify_all();
}

void RecordingHost::note(std::string call) {
    std::lock_guard lock(mutex_);
    window_calls_.push_back(std::move(call));
    ++changes_;
    changed_.notify_all();
}

// Every request is recorded, even once the scripted answers run out. An empty queue answers
// nullopt, the same as a cancel.
std::optional<std::vector<std::string>> RecordingHost::pick(const PickerRequest& request) {
    std::lock_guard lock(mutex_);
    pick_requests.push_back(request);
    if (picks.empty()) return std::nullopt;
    auto answer = picks.front();
    picks.pop_front();
    return answer;
}

void RecordingHost::run_on_main(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(work));
    ++changes_;
    changed_.notify_all();
}

// Jobs run with the lock released, so they can call emit or run_on_main without deadlocking. The
// pump then asks `done` unlocked and sleeps until the counter moves or the deadline passes.
bool RecordingHost::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (true) {
        while (!main_queue_.empty()) {
            auto work = std::move(main_queue_.front());
            main_queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            // The job may have answered another waiter: it wakes to look.
            ++changes_;
            changed_.notify_all();
        }
        // Taken before the lock is released: a change made while `done` runs moves the counter
        // away from `seen`, so the wait returns at once instead of missing the notify.
        const std::uint64_t seen = changes_;
        lock.unlock();
        bool finished = done();
        lock.lock();
        if (finished) return true;
        // On timeout, `done` is asked one last time, so an answer that lands at the deadline still
        // counts.
        if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
            lock.unlock();
            return done();
        }
    }
}

std::vector<RecordedEvent> RecordingHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingHost::window_calls() const {
    std::lock_guard lock(mutex_);
    return window_calls_;
}

// Looks through every event recorded so far, so one that arrived before the call also counts.
bool RecordingHost::wait_for_event(const std::string& name, std::chrono::milliseconds limit) {
    return pump_until(
        [&] {
            std::lock_guard lock(mutex_);
            for (const auto& event : events_)
                if (event.name == name) return true;
            return false;
        },
        limit);
}

Result<std::string> invoke_and_wait(RecordingHost& host, std::shared_ptr<Running> running, std::string_view command,
                                    std::string_view payload_json, std::chrono::milliseconds limit) {
    // Shared and captured by value, because the dispatcher may answer after a timeout has already
    // returned from this function.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    invoke_handler(command, payload_json, CommandContext{host, std::move(running)},
                   [answer, answered](Result<std::string> r) {
                       *answer = std::move(r);
                       answered->store(true);
                   });
    // On timeout, an error is returned instead of the answer.
    if (!host.pump_until([&] { return answered->load(); }, limit))
        return std::unexpected(std::string("no answer in time"));
    return **answer;
}

}  // namespace qor
