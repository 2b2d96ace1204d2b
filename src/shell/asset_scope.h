// Which local files the page may show through the asset protocol
// (screenshots and the game icon), and how an asset address names a file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qor {

// The address prefix the page's convertFileSrc gives a file path.
inline constexpr std::string_view kAssetAddressPrefix = "asset://localhost/";

// Whether a path matches `**/screenshots/*` or `**/work/icon/*`: a file
// directly inside a folder named "screenshots", or directly inside
// "work/icon". Both / and \ separate names; names compare exactly.
bool in_asset_scope(std::string_view path);

// The file path an asset address names (its percent-encoded path after the
// host); none for another scheme or host, a bad escape or a NUL byte.
std::optional<std::string> asset_path_from_address(std::string_view address);

// The file behind a requested path, made canonical (links and `..`
// resolved) before the scope test, so neither can leave the scope.
Result<std::filesystem::path> resolve_asset(const std::filesystem::path& requested);

}  // namespace qor
