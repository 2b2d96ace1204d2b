// Starting and stopping a build. One build runs at a time, on a thread of
// its own, and reports its end only through `build-done`.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "buildrun/running.h"
#include "platform/result.h"
#include "platform/window_sink.h"
#include "records/records.h"

namespace qor::buildrun {

// Starts the build thread and answers at once; refuses while the install's
// game runs or another build runs. `resources` is the folder beside the
// launcher's program; `events` must outlive the build.
Result<void> start_build(EventSink& events, std::optional<std::filesystem::path> resources,
                         std::shared_ptr<Running> running, Plan plan);

// Asks the running build to stop and ends the builder's process tree, with
// everything in its process group and session.
void cancel_build(Running& running);

// The body of the build thread: the build, its failure line, closing the
// log, clearing `busy`, then `build-done`.
void build_thread(EventSink& events, std::optional<std::filesystem::path> resources, std::shared_ptr<Running> running,
                  Plan plan);

}  // namespace qor::buildrun
