/*
 * Looks in <install>/data/dlc for add-on files that have no unpacked folder under data/dlc-romfs
 * yet. When one exists and the install has a config.toml, it runs the builder's extract module
 * with --dlc-only and blocks until it ends. It also rewrites the keys_dir line of config.toml.
 * filter_new_dlc_nsp is the shared test: an .nsp file whose add-on index reads and whose <index>
 * folder is missing.
 */
#include "buildrun/dlc_refresh.h"

#include <cctype>

#include "buildrun/builder_config.h"
#include "buildrun/builder_location.h"
#include "buildrun/builder_run.h"
#include "check/pins.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace qor::buildrun {

namespace {

// Matches any line whose first non-space text begins with keys_dir, so a longer key sharing that
// prefix matches as well.
bool names_keys_dir(std::string_view line) { return platform::trim_space_start(line).starts_with("keys_dir"); }

bool has_new_addon(const fs::path& install) {
    std::error_code ec;
    fs::directory_iterator listing(install / "data" / "dlc", ec);
    const fs::path dlc_romfs = install / "data" / "dlc-romfs";
    // A listing error ends the loop, so an unreadable folder counts as having no new add-on.
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec))
        if (filter_new_dlc_nsp(dlc_romfs, *listing)) return true;
    return false;
}

}  // namespace

bool filter_new_dlc_nsp(const fs::path& dlc_romfs, const fs::directory_entry& entry) {
    if (!check::has_nsp_extension(entry.path())) return false;
    auto index = check::addon_index(entry.path());
    return index && !platform::is_dir(dlc_romfs / std::to_string(*index));
}

void refresh_dlc(const std::optional<fs::path>& resources, const fs::path& install) {
    if (!has_new_addon(install)) return;
    const fs::path config = install / "config.toml";
    if (!platform::is_file(config)) return;
    BuilderPaths paths = builder_paths(resources, install);
    platform::ChildSpec spec = builder_command(paths, kExtractModule, {"--dlc-only"});
    // env_add is replaced outright with only the config path and UTF-8 output. The child's output
    // goes to the launcher's own streams, not to a pipe.
    spec.env_add = {{"QOR_CONFIG", platform::path_text(config)}, {"PYTHONIOENCODING", "utf-8"}};
    if (paths.tools)
        spec.env_add.emplace_back("PYTHONPYCACHEPREFIX", platform::path_text(install / "work" / "pycache"));
    // A failed start is ignored and the exit code is dropped; the call only waits.
    if (auto child = platform::spawn_child(spec)) wait_builder(*child);
}

Result<void> set_keys_dir(const fs::path& install, std::string_view keys) {
    const fs::path config = install / "config.toml";
    // Worked on as bytes: a folder name in another encoding is kept as it is.
    auto old_text = platform::read_file_to_change(config);
    if (!old_text) return std::unexpected(old_text.error());
    std::string text;
    // A missing file reads as empty text. Every old keys_dir line is dropped and exactly one is
    // appended at the end, so "a=1\nkeys_dir = x\n" becomes "a=1\n" followed by the new keys_dir
    // line.
    for (const auto& line : platform::split_lines(old_text->value_or("")))
        if (!names_keys_dir(line)) text.append(line).push_back('\n');
    text.append("keys_dir = ").append(toml_quote(keys)).push_back('\n');
    return platform::write_file_atomically(config, text);
}

}  // namespace qor::buildrun
