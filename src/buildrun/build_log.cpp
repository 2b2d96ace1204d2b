#include "buildrun/build_log.h"

#include <mutex>
#include <string>

#include "buildrun/build_events.h"
#include "platform/files.h"

namespace qor::buildrun {

namespace {

// The open build_last.log of the build now running; none when none runs.
struct BuildLogFile {
    std::mutex lock;
    platform::FileDescriptor file;
};

BuildLogFile& build_log() {
    static BuildLogFile log;
    return log;
}

}  // namespace

Result<void> open_build_log(const std::filesystem::path& file) {
    auto opened = platform::open_emptied_for_appending(file);
    std::lock_guard hold(build_log().lock);
    build_log().file = opened ? std::move(*opened) : platform::FileDescriptor();
    if (!opened) return std::unexpected(opened.error());
    return {};
}

void close_build_log() {
    std::lock_guard hold(build_log().lock);
    build_log().file.reset();
}

void log_line(EventSink& events, std::string_view text) {
    {
        std::lock_guard hold(build_log().lock);
        if (build_log().file) {
            std::string line;
            line.reserve(text.size() + 1);
            line.append(text).push_back('\n');
            (void)platform::write_all(build_log().file.get(), line);  // a full disk loses log lines, not the build
        }
    }
    emit_log(events, text);
}

}  // namespace qor::buildrun
