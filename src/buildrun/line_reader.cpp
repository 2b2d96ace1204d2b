#include "buildrun/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/text.h"

namespace qor::buildrun {

namespace {

// How long the stream may stay quiet before `give_up` is asked.
constexpr int kQuietMillis = 200;

// Keeps at most kMaxLineBytes of the line, cut where a character starts.
void cap_line(std::string& line) {
    if (line.size() <= kMaxLineBytes) return;
    size_t cut = kMaxLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
}

// Collects bytes into lines; answers false once a line was not valid UTF-8.
class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(std::string_view)>& on_line) : on_line_(on_line) {}

    bool feed(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                append(bytes);
                return true;
            }
            bool ok = pending_.empty() && !skipping_ ? finish(bytes.substr(0, end), true)
                                                     : finish_pending(bytes.substr(0, end), true);
            if (!ok) return false;
            bytes.remove_prefix(end + 1);
        }
        return true;
    }

    // The end of the stream: a last line without "\n" keeps a final "\r".
    void finish_stream() {
        if (!pending_.empty() || skipping_) finish_pending({}, false);
    }

private:
    void append(std::string_view bytes) {
        if (skipping_) return;
        pending_.append(bytes);
        if (pending_.size() > kMaxLineBytes) {
            cap_line(pending_);
            skipping_ = true;
        }
    }

    bool finish_pending(std::string_view tail, bool at_line_feed) {
        bool whole = at_line_feed && !skipping_;
        append(tail);
        whole = whole && !skipping_;
        bool ok = finish(pending_, whole);
        pending_.clear();
        skipping_ = false;
        return ok;
    }

    // `whole`: the line's own end is here, so a "\r" before "\n" is dropped.
    bool finish(std::string_view line, bool whole) {
        if (whole && line.ends_with('\r')) line.remove_suffix(1);
        if (!platform::is_utf8(line)) return false;
        on_line_(line);
        return true;
    }

    const std::function<void(std::string_view)>& on_line_;
    std::string pending_;
    bool skipping_ = false;
};

enum class Wait { Ready, Quiet, Failed };

Wait wait_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (true) {
        int n = ::poll(&entry, 1, kQuietMillis);
        if (n > 0) return Wait::Ready;
        if (n == 0) return Wait::Quiet;
        if (errno != EINTR) return Wait::Failed;
    }
}

}  // namespace

void read_lines(int fd, const std::function<void(std::string_view)>& on_line, const std::function<bool()>& give_up) {
    LineSplitter lines(on_line);
    char buffer[kReadChunkBytes];
    while (true) {
        Wait wait = wait_readable(fd);
        if (wait == Wait::Failed) return;
        if (wait == Wait::Quiet) {
            if (give_up && give_up()) return;
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        if (!lines.feed(std::string_view(buffer, static_cast<size_t>(n)))) return;
    }
    lines.finish_stream();
}

}  // namespace qor::buildrun
