#include "buildrun/builder_location.h"

#include "buildrun/game_code.h"

namespace qor::build {

fs::path bundled_python(const fs::path& builder_dir) { return builder_dir / "python" / "bin" / "python3"; }

std::optional<fs::path> resource_builder_dir(Host& host) {
    auto resources = host.resource_dir();
    if (!resources) return std::nullopt;
    fs::path builder = *resources / "builder";
    std::error_code ec;
    if (!fs::is_regular_file(bundled_python(builder), ec)) return std::nullopt;
    return builder;
}

std::optional<fs::path> builder_src_dir(Host& host) {
    auto builder = resource_builder_dir(host);
    if (!builder) return std::nullopt;
    return *builder / "src";
}

bool builder_bundled(Host& host) { return resource_builder_dir(host).has_value(); }

fs::path development_game_code() {
    const fs::path root = QOR_DEV_GAME_CODE;
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    return ec ? root : canonical;
}

BuilderPaths builder_paths(Host& host, const fs::path& install) {
    if (auto builder = resource_builder_dir(host))
        return BuilderPaths{bundled_python(*builder), pick_game_code(*builder / "src", install).folder, *builder / "tools"};
    return BuilderPaths{"python3", development_game_code(), std::nullopt};
}

}  // namespace qor::build
