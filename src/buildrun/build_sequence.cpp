#include "buildrun/build_sequence.h"

#include "buildrun/build_events.h"
#include "buildrun/build_log.h"
#include "buildrun/builder_config.h"
#include "buildrun/builder_location.h"
#include "buildrun/builder_run.h"
#include "buildrun/dlc_refresh.h"
#include "buildrun/game_code.h"
#include "check/pins.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qor::buildrun {

namespace {

using platform::path_text;

Result<void> fail_with(const std::error_code& ec) { return std::unexpected(platform::os_error_text(ec.value())); }

Result<void> create_install_folders(const fs::path& install) {
    for (const char* name : {"data", "work", "mods", "screenshots", "logs"}) {
        fs::path folder = install / name;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return std::unexpected("can't create " + path_text(folder) + ": " + platform::os_error_text(ec.value()));
    }
    return {};
}

// The game's icons, for an install that has none yet; failures are ignored.
void copy_icons(const fs::path& game_code, const fs::path& install) {
    const fs::path from = game_code / "work" / "icon", to = install / "work" / "icon";
    if (!platform::is_dir(from) || platform::is_dir(to)) return;
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const char* name : {"icon.jpg", "qor.ico", "icon.png"})
        if (fs::is_regular_file(from / name, ec)) (void)platform::copy_file_over(from / name, to / name);
}

// Whether "--fresh-files" goes to the builder: only game code of protocol 2
// or more knows it.
bool fresh_files_understood(EventSink& events, const BuilderPaths& paths) {
    auto declared = release_toml_protocol(paths.game_code);
    if ((declared ? *declared : probe_protocol(paths)) >= 2) return true;
    log_line(events, "fresh files aren't supported by that game code");
    return false;
}

// Copies the recognised add-ons of the player's folder into data/dlc.
Result<void> copy_addons(EventSink& events, const std::string& source, const fs::path& dlc_dir) {
    if (!platform::is_dir(source)) {
        log_line(events, "DLC folder " + source + " is gone: keeping the add-ons already in data\\dlc");
        return {};
    }
    std::error_code ec;
    fs::directory_iterator listing(source, ec);
    if (ec) return fail_with(ec);
    unsigned copied = 0;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) return fail_with(ec);
        const fs::path& file = listing->path();
        if (!check::has_nsp_extension(file) || !check::addon_index(file)) continue;
        fs::path target = dlc_dir / file.filename();
        // A folder in the add-on's place is no file to replace.
        if (platform::is_dir(target)) return fail_with(std::make_error_code(std::errc::invalid_argument));
        // Copied into place whole, so a copy that failed leaves nothing to count next time.
        if (!platform::is_file(target))
            if (auto copied = platform::copy_file_over(file, target); !copied) return std::unexpected(copied.error());
        ++copied;
    }
    if (ec) return fail_with(ec);
    log_line(events, std::to_string(copied) + " add-on(s) copied");
    return {};
}

Result<void> addon_step(EventSink& events, Running& running, const Plan& plan, const fs::path& install,
                        const BuilderPaths& paths, const fs::path& config) {
    const fs::path dlc_dir = install / "data/dlc";
    std::error_code ec;
    fs::create_directories(dlc_dir, ec);
    if (ec) return fail_with(ec);
    if (auto source = plan_path(plan, "dlc"); !source.empty())
        if (auto copied = copy_addons(events, source, dlc_dir); !copied) return copied;
    return run_builder(events, running, paths, config, kExtractModule, {"--dlc-only"});
}

// After a stopped main run the builder puts the install back in order;
// its outcome does not change the build's.
void recover(EventSink& events, Running& running, const BuilderPaths& paths, const fs::path& config) {
    running.cancel.exchange(false);
    (void)run_builder(events, running, paths, config, kBuildModule, {"--recover"});
    running.cancel.exchange(true);
}

}  // namespace

Result<void> run_build(EventSink& events, const std::optional<fs::path>& resources, Running& running,
                       const Plan& plan) {
    const fs::path install = plan.install;
    // Only what the store holds now is pruned after the build: game code a
    // download finishes meanwhile stays.
    const StoreEntries store_before = store_entries(install);
    if (auto made = create_install_folders(install); !made) return made;
    const fs::path log_file = install / "logs" / "build_last.log";
    const auto log_opened = open_build_log(log_file);
    log_line(events, "QOR Zarore Launcher " + version_text(launcher_version()));
    // The page shows every line all the same.
    if (!log_opened)
        log_line(events, "couldn't write the log file " + path_text(log_file) + " (" + log_opened.error() +
                             "); the build goes on without it");
    const BuilderPaths paths = builder_paths(resources, install);
    copy_icons(paths.game_code, install);
    log_line(events, "game code: " + path_text(paths.game_code));

    const fs::path config = install / "config.toml";
    const auto builder_dir = paths.tools ? std::optional<fs::path>(paths.tools->parent_path()) : std::nullopt;
    if (auto written =
            platform::write_file_atomically(config, config_toml_text(plan, install, builder_dir, paths.game_code));
        !written)
        return std::unexpected(written.error());
    bool fresh_files = plan.fresh && fresh_files_understood(events, paths);
    auto options = builder_options(plan, install, paths.tools.has_value(), fresh_files);

    if (auto built = run_builder(events, running, paths, config, kBuildModule, options); !built) {
        if (running.cancel.load()) recover(events, running, paths, config);
        return built;
    }

    emit_step(events, BuildStep{"dlc", "start"});
    Result<void> step = addon_step(events, running, plan, install, paths, config);
    emit_step(events, BuildStep{"dlc", step ? "done" : "failed"});
    if (step && paths.tools) prune_game_code(install, paths.game_code, store_before);
    return step;
}

}  // namespace qor::buildrun
