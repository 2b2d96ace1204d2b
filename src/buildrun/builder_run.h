// One run of the project's Python builder: its command line and
// environment, its output turned into events and log lines, its outcome.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildrun/running.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/window_sink.h"

namespace qor::buildrun {

namespace fs = std::filesystem;

// What a builder run starts.
struct BuilderPaths {
    fs::path python;  // the bundled python3, or the bare name found on the search path
    fs::path game_code;  // working folder and first module folder
    std::optional<fs::path> tools;  // <resource dir>/builder/tools, exactly when the builder folder is used
};

// Puts the game-code folder first on the module path and runs the named
// module as the main program with the arguments after it.
inline constexpr std::string_view kBootstrap =
    "import runpy, sys; sys.path.insert(0, sys.argv[1]); m = sys.argv[2]; sys.argv = [m] + sys.argv[3:]; "
    "runpy.run_module(m, run_name='__main__', alter_sys=True)";

inline constexpr std::string_view kBuildModule = "tools.qor.build_install";
inline constexpr std::string_view kExtractModule = "tools.qor.extract";

// python -u -c <bootstrap> <game code> <module> <args...>, in the game-code
// folder, with the launcher's own environment and no redirection.
platform::ChildSpec builder_command(const BuilderPaths& paths, std::string_view module,
                                    const std::vector<std::string>& args);

// The command of a build run: piped output and the progress environment.
platform::ChildSpec builder_run_command(const BuilderPaths& paths, const fs::path& config, std::string_view module,
                                        const std::vector<std::string>& args);

// Runs the builder once, reporting through `events`. Fails with
// "cancelled", "couldn't start Python (<system text>)", the last lines of
// its error output, or "<module> failed".
Result<void> run_builder(EventSink& events, Running& running, const BuilderPaths& paths, const fs::path& config,
                         std::string_view module, const std::vector<std::string>& args);

// Logs each line of the error output; answers the last 8 joined by "\n".
// Closes the descriptor.
std::string pump_builder_stderr(EventSink& events, int fd, const std::function<bool()>& give_up = {});

// Waits for a builder process to end, ends what is left of its group and
// reaps it; answers its exit code.
int wait_builder(platform::ChildProcess& child);

// The protocol the game code speaks, asked with "--protocol"; 1 when the
// answer is not a number. A probe still running after `limit` is ended.
std::int64_t probe_protocol(const BuilderPaths& paths, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace qor::buildrun
