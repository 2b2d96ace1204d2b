// Where the launcher finds its builder: the builder folder beside the
// launcher (with its own Python, game code and tools), or in a development
// run the system's python3 and the project's source tree.
#pragma once

#include <filesystem>
#include <optional>

#include "buildrun/builder_run.h"

namespace qor::buildrun {

namespace fs = std::filesystem;

// <resources>/builder, when it holds python/bin/python3 as a file;
// `resources` is the folder beside the launcher's program.
std::optional<fs::path> resource_builder_dir(const std::optional<fs::path>& resources);
// <builder>/src: the game code the launcher carries.
std::optional<fs::path> builder_src_dir(const std::optional<fs::path>& resources);
// Whether the builder folder is there.
bool builder_bundled(const std::optional<fs::path>& resources);

// The bundled Python inside a builder folder.
fs::path bundled_python(const fs::path& builder_dir);

// The game code of a development run: the project's source tree.
fs::path development_game_code();

// The Python, the game code to build from and the tools of a build of `install`.
BuilderPaths builder_paths(const std::optional<fs::path>& resources, const fs::path& install);

}  // namespace qor::buildrun
