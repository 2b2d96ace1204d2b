// One build from start to end: the install's folders, the build log, the
// builder and game code, icons, config.toml, the options, the builder runs,
// the add-on step after a success and the recovery run after a stop.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "buildrun/running.h"
#include "platform/result.h"
#include "platform/window_sink.h"
#include "records/records.h"

namespace qor::buildrun {

// Runs on the build thread. The error is the build's failure text
// ("cancelled" for a stopped build).
Result<void> run_build(EventSink& events, const std::optional<std::filesystem::path>& resources, Running& running,
                       const Plan& plan);

}  // namespace qor::buildrun
