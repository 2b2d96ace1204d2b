// Reads that a hostile disk or server cannot stall or swell: regular files
// only, opened without waiting for a writer, and a child's output read up
// to a size and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/result.h"

namespace qor::update {

// The bytes of a regular file of at most `max_bytes`; the error is the
// system's text (a folder, a pipe or a device is refused, as is a larger file).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same when the bytes are valid UTF-8; none otherwise.
std::optional<std::string> read_utf8_text(const std::filesystem::path& path, std::size_t max_bytes);

struct BoundedRun {
    int exit_code = -1;
    std::string out;
    bool cut_short = false;  // the output passed the size or the run the time limit: the child was killed
};

// Starts the program with its standard output piped and its standard error
// discarded, and reads the output until it ends, passes `max_bytes` or the
// run outlives `limit`.
Result<BoundedRun> run_bounded(platform::ChildSpec spec, std::size_t max_bytes,
                               std::chrono::milliseconds limit);

}  // namespace qor::update
