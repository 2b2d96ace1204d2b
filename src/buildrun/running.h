// The one process-wide record of the build.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace qor {

struct Running {
    std::mutex child_lock;
    std::optional<platform::ChildProcess> child;  // the builder process now running, under child_lock
    std::atomic<bool> cancel{false};  // a stop was asked for
    std::atomic<bool> busy{false};  // a build is running
};

}  // namespace qor
