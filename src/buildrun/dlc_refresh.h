// Between builds: unpacking an add-on that was copied into the install but
// has no unpacked folder yet, and recording the player's key folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qor::buildrun {

namespace fs = std::filesystem;

// A recognised add-on file whose <dlc_romfs>/<index> folder is missing.
bool filter_new_dlc_nsp(const fs::path& dlc_romfs, const fs::directory_entry& entry);

// Runs the builder's add-on unpack when data/dlc holds a recognised add-on
// that is not unpacked yet, and waits for it. Reports nothing.
void refresh_dlc(const std::optional<fs::path>& resources, const fs::path& install);

// Replaces the keys_dir line of the install's config.toml (creating the
// file when needed); every other line keeps its bytes. The error is the
// system's text of a failed read (anything but a missing file) or write.
Result<void> set_keys_dir(const fs::path& install, std::string_view keys);

}  // namespace qor::buildrun
