// Builder output on any bytes: read as lines and handled by the progress
// protocol, it never crashes, every line handed on is valid UTF-8 without a
// line feed, and every event payload is valid JSON.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "buildrun/line_reader.h"
#include "buildrun/protocol.h"
#include "platform/text.h"

namespace {

using namespace qor;

void require(bool holds) {
    if (!holds) std::abort();
}

class CheckingSink : public EventSink {
public:
    void emit(const std::string& event, const std::string& payload) override {
        require(!event.empty());
        require(nlohmann::json::accept(payload));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The whole input fits in a pipe, so it is written before it is read.
    if (size > 60000) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    require(write(fds[1], data, size) == static_cast<ssize_t>(size));
    close(fds[1]);
    CheckingSink sink;
    size_t lines = 0;
    buildrun::read_lines(
        fds[0],
        [&](std::string_view line) {
            require(platform::is_utf8(line));
            require(line.find('\n') == std::string_view::npos);
            ++lines;
            buildrun::handle_builder_line(sink, line);
        },
        [] { return true; });
    close(fds[0]);
    size_t feeds = 0;
    for (size_t i = 0; i < size; ++i) feeds += data[i] == '\n';
    require(lines <= feeds + 1);
    return 0;
}
