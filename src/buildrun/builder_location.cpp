/*
 * Decides where a build gets its Python, game code and tools. A builder folder under the resources
 * folder counts only when its bundled python3 is a regular file, and then it supplies all three.
 * Otherwise the system python3 and the development tree are used, with no tools.
 */
#include "buildrun/builder_location.h"

#include "buildrun/game_code.h"

namespace qor::buildrun {

fs::path bundled_python(const fs::path& builder_dir) { return builder_dir / "python" / "bin" / "python3"; }

std::optional<fs::path> resource_builder_dir(const std::optional<fs::path>& resources) {
    if (!resources) return std::nullopt;
    fs::path builder = *resources / "builder";
    std::error_code ec;
    // An error from the check counts as absent, so a builder folder without a readable python3
    // falls back to the development setup.
    if (!fs::is_regular_file(bundled_python(builder), ec)) return std::nullopt;
    return builder;
}

std::optional<fs::path> builder_src_dir(const std::optional<fs::path>& resources) {
    auto builder = resource_builder_dir(resources);
    if (!builder) return std::nullopt;
    return *builder / "src";
}

bool builder_bundled(const std::optional<fs::path>& resources) { return resource_builder_dir(resources).has_value(); }

fs::path development_game_code() {
    const fs::path root = QOR_DEV_GAME_CODE;
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    // When canonicalisation fails, for example because the path does not exist, the path is
    // returned as written instead of failing.
    return ec ? root : canonical;
}

BuilderPaths builder_paths(const std::optional<fs::path>& resources, const fs::path& install) {
    if (auto builder = resource_builder_dir(resources))
        return BuilderPaths{bundled_python(*builder), pick_game_code(*builder / "src", install).folder,
                            *builder / "tools"};
    // The bare name is left for the system to look up. The empty tools is what tells
    // builder_run_command not to set the bundled-build environment.
    return BuilderPaths{"python3", development_game_code(), std::nullopt};
}

}  // namespace qor::buildrun
