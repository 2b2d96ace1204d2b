// The builder's configuration file config.toml and its command-line options,
// both made from a build plan.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace qor::buildrun {

namespace fs = std::filesystem;

// The first line of every config.toml the launcher writes.
inline constexpr std::string_view kConfigMark =
    "# Written by the QOR Zarore launcher for this install folder (decision 0050).";

// The text as a TOML string value, in the form the TOML writer gives it (a
// literal string for ordinary paths).
std::string toml_quote(std::string_view text);

// The plan's path for a slot ("base", "keys", ...); empty when absent.
std::string plan_path(const Plan& plan, std::string_view slot);

// config.toml for a build of `install`. `builder_dir`: the launcher's builder
// folder, when it has one; without it the tools come from the game code's
// config.local.toml.
std::string config_toml_text(const Plan& plan, const fs::path& install, const std::optional<fs::path>& builder_dir,
                             const fs::path& game_code);

// The main run's options. `fresh_files`: the plan asks for fresh files and
// the game code understands them.
std::vector<std::string> builder_options(const Plan& plan, const fs::path& install, bool bundled, bool fresh_files);

}  // namespace qor::buildrun
