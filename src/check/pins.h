// The pins of the one game build the launcher serves (an embedded
// target.toml) and identifying add-on files by their content.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qor::check {

namespace fs = std::filesystem;

struct Target {
    std::map<std::string, std::uint32_t> dlc;  // content digest (lower-case hex) -> add-on index
    std::uint64_t application_id = 0;
    std::uint64_t romfs_bytes = 0;
};

// The embedded pins text. The program and the tests link different
// definitions (the program's comes from the configured pins file).
std::string_view embedded_pins_text();

// Reads a pins text; what can't be read takes its default (0, no add-ons).
Target parse_target(std::string_view toml_text);
// The pins embedded in the program.
const Target& load_target();

// Each byte as two lower-case hex digits.
std::string hex_digest(std::string_view bytes);

// Add-on content archives are hashed from this offset: the header before it
// differs between copies of the same add-on.
inline constexpr std::uint64_t kContentHeaderBytes = 0xC00;
// Larger content archives belong to the game or an update and are never hashed.
inline constexpr std::uint64_t kMaxAddonContentBytes = 256ull * 1024 * 1024;

// The add-on index whose pin matches one of the file's content archives.
std::optional<std::uint32_t> identify_addon(const fs::path& path, const Target& target);

// Whether the path's extension is "nsp" in any letter case.
bool has_nsp_extension(const fs::path& path);

// identify_addon against the embedded pins.
std::optional<std::uint32_t> addon_index(const fs::path& path);
// application ID + 0x1000 + index as 16 upper-case hex digits.
std::string addon_title_id(std::uint32_t index);
std::string addon_title_id(std::uint32_t index, const Target& target);

// Whether this one file can be used as an add-on of this game: its index,
// or the reason for the player ("The game only reads .nsp files", "Can't be
// read as an NSP file", "The game or an update, not an add-on", "Not a
// known copy of an add-on of this game").
Result<std::uint32_t> check_addon_file(const fs::path& path);

}  // namespace qor::check
