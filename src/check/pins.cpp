/*
 * Reads the embedded TOML pins into a Target once, and identifies an add-on by opening its
 * container and hashing each plausible content archive past its 0xC00-byte header through
 * range_sha256, looking each digest up in the pins. check_addon_file layers player-facing reasons
 * over that lookup.
 */
#include "check/pins.h"

#include <toml++/toml.h>

#include <limits>

#include "check/container.h"
#include "check/digest_memo.h"
#include "check/title_ids.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/toml_text.h"

namespace qor::check {

namespace {

using platform::read_number;

// The size bounds keep `size - kContentHeaderBytes` positive in identify_opened and skip archives
// big enough to be the game itself.
bool is_candidate(const PartitionEntry& entry) {
    return entry.name.ends_with(".nca") && !entry.name.ends_with(".cnmt.nca") && entry.size > kContentHeaderBytes &&
           entry.size <= kMaxAddonContentBytes;
}

}  // namespace

bool has_nsp_extension(const fs::path& path) { return platform::ascii_lower(path.extension().string()) == ".nsp"; }

Target parse_target(std::string_view toml_text) {
    Target target;
    auto root = parse_toml_text(toml_text);
    if (!root) return target;
    // The text is read as base-16; a missing key or unparsable value leaves 0.
    std::string id_text = (*root)["title"]["application_id"].value<std::string>().value_or("0");
    target.application_id = read_number<std::uint64_t>(id_text, 16).value_or(0);
    if (const toml::table* dlc = (*root)["dlc"].as_table()) {
        for (const auto& [key, value] : *dlc) {
            // Keys are decimal add-on indexes and values digests; an entry failing either is
            // skipped, and digests are lower-cased so lookups by sha256_hex match.
            auto index = read_number<std::uint32_t>(key.str());
            const auto* digest = value.as_string();
            if (index && digest) target.dlc[platform::ascii_lower(digest->get())] = *index;
        }
    }
    if (auto bytes = (*root)["extracted"]["romfs_bytes"].as_integer())
        target.romfs_bytes = static_cast<std::uint64_t>(bytes->get());
    return target;
}

const Target& load_target() {
    // The text is part of the program, so one reading serves every caller.
    static const Target target = parse_target(embedded_pins_text());
    return target;
}

std::string hex_digest(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // High nibble first, so byte 0xA5 gives "a5".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

namespace {

// The add-on index of an already opened container.
std::optional<std::uint32_t> identify_opened(const fs::path& path, const Container& container, const Target& target) {
    // The file is opened again by path; the memo in range_sha256 makes repeat checks of an
    // unchanged file cheap.
    auto file = platform::open_for_reading(path);
    if (!file) return std::nullopt;
    for (const auto& entry : container.entries) {
        if (!is_candidate(entry)) continue;
        // Stops rather than let offset plus header wrap past 2^64.
        if (entry.offset > std::numeric_limits<std::uint64_t>::max() - kContentHeaderBytes) return std::nullopt;
        auto digest = range_sha256(*file, entry.offset + kContentHeaderBytes, entry.size - kContentHeaderBytes);
        // A read failure on any candidate ends the search, even if a later one would match.
        if (!digest) return std::nullopt;
        // The first archive whose digest is pinned decides the index.
        if (auto found = target.dlc.find(sha256_hex(*digest)); found != target.dlc.end()) return found->second;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> identify_addon(const fs::path& path, const Target& target) {
    auto container = open_container(path);
    if (!container) return std::nullopt;
    return identify_opened(path, *container, target);
}

std::optional<std::uint32_t> addon_index(const fs::path& path) { return identify_addon(path, load_target()); }

std::string addon_title_id(std::uint32_t index, const Target& target) {
    // Example: application 0x10000 and index 3 give 0x11003, shown as 0000000000011003.
    return title_id_text(target.application_id + 0x1000 + index);
}

std::string addon_title_id(std::uint32_t index) { return addon_title_id(index, load_target()); }

Result<std::uint32_t> check_addon_file(const fs::path& path) {
    std::error_code ec;
    // is_directory reports errors through ec, so an unreadable path falls through to the extension
    // test.
    if (fs::is_directory(path, ec) || !has_nsp_extension(path))
        return std::unexpected("The game only reads .nsp files");
    auto container = open_container(path);
    if (!container || container->is_xci) return std::unexpected("Can't be read as an NSP file");
    if (auto index = identify_opened(path, *container, load_target())) return *index;
    // Reached only when nothing matched: an archive over 256 MiB marks the game or an update,
    // otherwise the file is an unknown add-on.
    for (const auto& entry : container->entries) {
        if (entry.name.ends_with(".nca") && entry.size > kMaxAddonContentBytes)
            return std::unexpected("The game or an update, not an add-on");
    }
    return std::unexpected("Not a known copy of an add-on of this game");
}

}  // namespace qor::check
