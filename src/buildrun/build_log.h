// The build's log: every line goes to the page as `build-log` and, while a
// build has it open, to <install>/logs/build_last.log.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/window_sink.h"

namespace qor::buildrun {

// Creates (or empties) the log file and keeps it open for the lines to come,
// as the launcher writes its other files: what is no regular file there (a
// pipe, a device, a folder, a link to one) is left as it was. A file that
// cannot be made so leaves the log closed and answers why.
Result<void> open_build_log(const std::filesystem::path& file);
void close_build_log();

// One line to the open log file (with "\n"), then `build-log` to the page.
void log_line(EventSink& events, std::string_view text);

}  // namespace qor::buildrun
