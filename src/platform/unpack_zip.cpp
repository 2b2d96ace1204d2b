// Zips unpacked with bsdtar.
#include <unistd.h>

#include "platform/platform.h"

namespace qor::platform {

bool unpack_zip(const FileDescriptor& zip, const fs::path& folder) {
    // bsdtar reads the zip from its standard input, a regular file it can
    // seek in as it would in a zip named on its command line.
    if (::lseek(zip.get(), 0, SEEK_SET) != 0) return false;
    // bsdtar refuses entries with ".." and strips a leading "/", so nothing
    // lands outside the folder.
    auto child = spawn_child(
        ChildSpec{.program = system_tool_path("bsdtar"), .args = {"-xf", "-", "-C", folder.string()}, .in = zip.get()});
    if (!child) return false;
    return wait_child(*child) == 0;
}

bool unpack_zip(const fs::path& zip, const fs::path& folder) {
    auto file = open_regular_file(zip);
    return file && unpack_zip(file->fd, folder);
}

}  // namespace qor::platform
