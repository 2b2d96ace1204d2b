// Events for the page, carried in batches: queued from any thread as they
// are emitted, taken on the main loop at most once a frame (or as soon as the
// page has run the last batch) as scripts that hand them, in order, to the
// bridge's `__emitBatch` (init_scripts.h). A builder that prints a hundred
// thousand lines a second then costs the page a few scripts a frame, not one
// per line; and the queue stays short: a thread that emits into a full queue
// waits for the page, so the builder's own pipe holds the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::window {

// A script of a batch is at most this long (its escapes not counted), unless
// one event alone is longer.
inline constexpr std::size_t kBatchScriptBytes = 2 * 1024 * 1024;
// A thread that emits waits while the queue holds more than this...
inline constexpr std::size_t kQueueBytes = 1024 * 1024;
// ...but at most this long; then no thread waits until the next take.
inline constexpr std::chrono::milliseconds kQueueWait{2000};

class EventBatch {
public:
    explicit EventBatch(std::size_t queue_bytes = kQueueBytes, std::chrono::milliseconds queue_wait = kQueueWait)
        : queue_bytes_(queue_bytes), queue_wait_(queue_wait) {}

    // Queues one event: its name and payload, each as JSON text. With `wait`,
    // a queue fuller than its limit is first waited on until a take (at most
    // the queue wait; after a wait that ran out nobody waits until the next
    // take). Answers true when it is the first event since the last take.
    bool add(std::string_view event_json, std::string_view payload_json, bool wait = false);
    // Takes every queued event, in order, as scripts
    // `window.__QOR__.__emitBatch('<JSON of [event, payload, event, payload, ...]>')`
    // of at most `max_bytes` each (the escapes of the JSON in quotes not
    // counted); an event that alone makes a longer one goes in a script of its own. Nothing queued: no script. Wakes waiting threads.
    std::vector<std::string> take_scripts(std::size_t max_bytes = kBatchScriptBytes);
    bool empty();
    // From now on nobody waits (the window is going); waiting threads go on.
    void close();

private:
    const std::size_t queue_bytes_;
    const std::chrono::milliseconds queue_wait_;
    std::mutex lock_;
    std::condition_variable taken_;
    std::string entries_;  // ",<event>,<payload>" for each event
    std::vector<std::size_t> ends_;  // where each event's entry ends in entries_
    bool stalled_ = false;  // a wait ran out since the last take
    bool closed_ = false;
};

}  // namespace qor::window
