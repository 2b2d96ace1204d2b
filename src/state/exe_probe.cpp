// Questions asked of the built game's program file: its version, and
// whether it is running.
#include <fcntl.h>

#include <cerrno>
#include <chrono>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/text.h"
#include "state/install_folder.h"

namespace qor::state {

std::string exe_version(const fs::path& exe) {
    platform::ChildSpec spec;
    spec.program = exe;
    spec.args = {"--version"};
    auto run = platform::run_captured(spec, std::chrono::seconds(5));
    if (!run || !run->finished || !platform::is_utf8(run->out)) return "";
    return std::string(platform::trim_ascii_space(run->out));
}

bool game_exe_in_use(const fs::path& install) {
    const fs::path exe = game_exe(install);
    platform::FileDescriptor file(::open(exe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) return errno == ETXTBSY || errno == EACCES;
    file.reset();  // held open for writing, it would keep the game from starting
    return platform::program_file_running(exe);
}

}  // namespace qor::state
