// The async route's pool of blocking workers.
#pragma once

#include <functional>

namespace qor {

// Runs `work` on a worker thread of the process-wide pool.
void run_on_worker(std::function<void()> work);

}  // namespace qor
