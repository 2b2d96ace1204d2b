// Removing files and folder trees without ever reaching through a link or
// into another mounted file system, and the places no removal may take:
// file-system roots and home folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qor::platform {

namespace fs = std::filesystem;

// Removes <base>/<relative>: a folder with everything in it, anything else
// (a link included: the link itself, never what it points to) as a file.
// `base` is taken as given; the folders named by `relative` are entered
// only when they are real folders, so a link among them removes nothing.
// Inside a removed folder, links are removed as links and folders of
// another mounted file system are left alone. A missing path is no failure.
// The answer is the first failure as the system's text; the rest of the
// tree is still removed where it can be.
Result<void> remove_below(const fs::path& base, const fs::path& relative);

// The same for a whole path: its folder taken as given, its last
// component never followed. A path ending in "." or ".." is refused.
Result<void> remove_tree(const fs::path& path);

// remove_tree with its failure passed over: for what may be there or not
// (a part file, an unpack folder) and is gone as far as it can be.
void remove_path(const fs::path& path);

// Whether the folder is the root of a mounted file system ("/" included).
bool is_file_system_root(const fs::path& path);

// The home folders of the system's accounts and $HOME, as written there.
std::vector<fs::path> home_folders();

}  // namespace qor::platform
