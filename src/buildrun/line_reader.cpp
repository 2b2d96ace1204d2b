#include "buildrun/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace qor::build {

namespace {

// How long the stream may stay quiet before `give_up` is asked.
constexpr int kQuietMillis = 200;

// Length of the well-formed sequence at the start of `bytes`; 0 when none.
size_t utf8_sequence_length(const unsigned char* p, size_t available) {
    unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    if (available < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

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
        if (!is_utf8(line)) return false;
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

bool is_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size(), i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t block;
            std::memcpy(&block, p + i, 8);
            if ((block & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t length = utf8_sequence_length(p + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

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

}  // namespace qor::build
