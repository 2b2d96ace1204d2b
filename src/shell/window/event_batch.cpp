#include "shell/window/event_batch.h"

namespace qor::window {

namespace {

constexpr std::string_view kHead = "window.__QOR__.__emitBatch('[";
constexpr std::string_view kTail = "]')";

// One script of the entries [from, to) of `entries` (each begins with a
// comma): the JSON array as a JS string in single quotes.
std::string script_of(std::string_view entries, std::size_t from, std::size_t to) {
    std::string script;
    const std::string_view body = entries.substr(from + 1, to - from - 1);
    script.reserve(kHead.size() + body.size() + body.size() / 16 + kTail.size());
    script.append(kHead);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\\' || c == '\'') {
            script.push_back('\\');
            script.push_back(c);
        } else if (c == '\xE2' && i + 2 < body.size() && body[i + 1] == '\x80' &&
                   (body[i + 2] == '\xA8' || body[i + 2] == '\xA9')) {
            // U+2028 and U+2029 may stand in JSON text; written as escapes here.
            script.append(body[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            i += 2;
        } else {
            script.push_back(c);
        }
    }
    script.append(kTail);
    return script;
}

}  // namespace

bool EventBatch::add(std::string_view event_json, std::string_view payload_json, bool wait) {
    std::unique_lock hold(lock_);
    if (wait && !stalled_ && !closed_ && entries_.size() > queue_bytes_ &&
        !taken_.wait_for(hold, queue_wait_, [this] { return closed_ || entries_.size() <= queue_bytes_; }))
        stalled_ = true;
    const bool first = ends_.empty();
    entries_.append(",").append(event_json).append(",").append(payload_json);
    ends_.push_back(entries_.size());
    return first;
}

void EventBatch::close() {
    {
        std::lock_guard hold(lock_);
        closed_ = true;
    }
    taken_.notify_all();
}

bool EventBatch::empty() {
    std::lock_guard hold(lock_);
    return ends_.empty();
}

std::vector<std::string> EventBatch::take_scripts(std::size_t max_bytes) {
    std::string entries;
    std::vector<std::size_t> ends;
    {
        std::lock_guard hold(lock_);
        entries.swap(entries_);
        ends.swap(ends_);
        stalled_ = false;
    }
    taken_.notify_all();
    std::vector<std::string> scripts;
    const std::size_t frame = kHead.size() + kTail.size() - 1;  // the first entry's comma is not written
    std::size_t from = 0, last = 0;
    for (const std::size_t end : ends) {
        // The script so far would grow past the limit with this event: it ends before it.
        if (last > from && frame + (end - from) > max_bytes) {
            scripts.push_back(script_of(entries, from, last));
            from = last;
        }
        last = end;
    }
    if (last > from) scripts.push_back(script_of(entries, from, last));
    return scripts;
}

}  // namespace qor::window
