// Zips unpacked with bsdtar.
#include "platform/platform.h"

namespace qor::platform {

bool unpack_zip(const fs::path& zip, const fs::path& folder) {
    // bsdtar refuses entries with ".." and strips a leading "/", so nothing
    // lands outside the folder.
    auto child = spawn_child(
        ChildSpec{.program = system_tool_path("bsdtar"), .args = {"-xf", zip.string(), "-C", folder.string()}});
    if (!child) return false;
    return wait_child(*child) == 0;
}

}  // namespace qor::platform
