// Reading a child's output stream line by line, as the builder's standard
// output and standard error are read.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace qor::buildrun {

// Size of one read from the stream.
inline constexpr size_t kReadChunkBytes = 8192;
// A longer line keeps its first bytes (cut at a character boundary); the
// rest of it is skipped, so a builder printing without line breaks cannot
// exhaust the launcher's memory.
inline constexpr size_t kMaxLineBytes = 1 << 20;

// Calls `on_line` for each line of the stream: a line ends at "\n", removed
// with one "\r" directly before it; a last line without "\n" is a line too.
// Reading ends at the end of the stream, at a read error, at a line that is
// not valid UTF-8 (the rest stays unread), or when `give_up` answers true
// while the stream has been quiet for a moment. The descriptor stays open.
void read_lines(int fd, const std::function<void(std::string_view)>& on_line, const std::function<bool()>& give_up);

}  // namespace qor::buildrun
