// Bodies of the shell's own commands.
#include "shell/dispatcher.h"

namespace qor {

void register_shell_commands(BodyTable& bodies) {
    // Reads `install` (the bridge already refused it when missing) and keeps
    // the page's folder as it is.
    bodies["install_slash_fix"] = [](const Args&, CommandContext&) -> Answer { return Json(nullptr); };
}

}  // namespace qor
