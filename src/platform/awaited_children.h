// The children that spawn_child started: the code that started one waits
// for it itself, so the reaping of orphans passes them over.
#pragma once

namespace qor::platform {

// Whether `pid` is a child spawn_child started that has not been waited for yet.
bool child_awaited(int pid);

}  // namespace qor::platform
