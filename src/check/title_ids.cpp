/*
 * Pulls title IDs out of a container's entries: from the first 16 characters of each .tik entry
 * name and from the first "<id>0x" tag in each .cnmt.xml entry, both parsed by title_id_digits.
 * Tickets are read to decide, by signature type and title-key type byte, which rights IDs need a
 * title key. name_says classifies a path's last component by the update ID, the base ID, then a
 * "[vN]" tag.
 */
#include "check/title_ids.h"

#include <optional>

#include "platform/text.h"

namespace qor::check {

namespace {

constexpr std::string_view kTicketSuffix = ".tik";
constexpr std::string_view kMetadataSuffix = ".cnmt.xml";
constexpr std::string_view kMetadataIdTag = "<id>0x";
constexpr std::size_t kTitleIdDigits = 16;
// The signature type opens the ticket; the body follows the signature.
constexpr std::size_t kSignatureTypeBytes = 4;
// The title-key type byte and the ticket's complete length, from its body.
constexpr std::size_t kTitleKeyTypeField = 0x141;
constexpr std::size_t kTicketBodyBytes = 0x170;
constexpr std::uint32_t kFirstSignatureType = 0x10000;
// Body offsets by signature type: RSA-4096, RSA-2048, ECDSA, each with
// SHA-1 then SHA-256 (signature plus padding).
constexpr std::size_t kBodyOffsets[] = {0x240, 0x140, 0x80, 0x240, 0x140, 0x80};

// Exactly 16 hex digits, nothing else (no sign).
std::optional<std::uint64_t> title_id_digits(std::string_view text) {
    // Only the first 16 characters are parsed; text after them is ignored, and shorter text gives
    // none.
    if (text.size() < kTitleIdDigits) return std::nullopt;
    text = text.substr(0, kTitleIdDigits);
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        // Each digit shifts in four bits, so "0000000000001000" gives 0x1000.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string lower_hex_id(std::uint64_t id) { return platform::ascii_lower(title_id_text(id)); }

std::string rights_id(const PartitionEntry& ticket) {
    // Drops the ".tik" suffix; callers pass only names that end with it.
    return platform::ascii_lower(std::string_view(ticket.name).substr(0, ticket.name.size() - kTicketSuffix.size()));
}

// The last component of a path, ignoring trailing separators and "."; none for "..".
std::optional<std::string_view> last_component(std::string_view path) {
    while (!path.empty()) {
        if (path.ends_with('/')) path.remove_suffix(1);
        else if (path == "." || path.ends_with("/.")) path.remove_suffix(1);
        else break;
    }
    // With no '/', rfind gives npos and adding 1 wraps to 0, so the whole text is the name.
    // Example: "a/b/./" loses "/", then ".", then "/" and yields "b"; "/" yields none.
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "..") return std::nullopt;
    return name;
}

// "[v0]" says base; "[v<other number>]" says update; anything else says nothing.
NameSays version_tag(std::string_view name) {
    auto tag = name.find("[v");
    if (tag == std::string_view::npos) return NameSays::Unknown;
    std::string_view rest = name.substr(tag + 2);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // Only the first "[v" counts; "[v]" or "[v12" with no closing bracket says nothing.
    if (digits == 0 || digits == rest.size() || rest[digits] != ']') return NameSays::Unknown;
    // Digits too many for 64 bits name no base game either.
    return platform::read_number<std::uint64_t>(rest.substr(0, digits)) == 0u ? NameSays::Base : NameSays::Update;
}

}  // namespace

std::string title_id_text(std::uint64_t id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(16, '0');
    // Fills from the last digit back, always 16 digits, so 0x1000 gives "0000000000001000".
    for (int i = 15; i >= 0; --i, id >>= 4) text[i] = kDigits[id & 15];
    return text;
}

std::vector<std::uint64_t> ticket_title_ids(const std::vector<PartitionEntry>& entries) {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : entries) {
        if (!entry.name.ends_with(kTicketSuffix)) continue;
        if (auto id = title_id_digits(rights_id(entry))) ids.push_back(*id);
    }
    return ids;
}

std::vector<std::uint64_t> metadata_title_ids(const std::vector<PartitionEntry>& entries, const fs::path& path) {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : entries) {
        if (!entry.name.ends_with(kMetadataSuffix)) continue;
        auto bytes = read_entry(path, entry, kMetadataLimit);
        if (!bytes) continue;
        // Lower-casing the whole text lets the tag match "<ID>0X" too.
        std::string text = platform::ascii_lower(platform::valid_utf8(*bytes));
        auto tag = text.find(kMetadataIdTag);
        if (tag == std::string::npos) continue;
        if (auto id = title_id_digits(std::string_view(text).substr(tag + kMetadataIdTag.size()))) ids.push_back(*id);
    }
    return ids;
}

bool ticket_needs_title_key(std::string_view ticket) {
    if (ticket.size() < kSignatureTypeBytes) return true;
    auto signature = platform::little_endian<std::uint32_t>(ticket, 0);
    // Types 0x10000 to 0x10005 index kBodyOffsets; any other type counts as needing a key.
    if (signature < kFirstSignatureType || signature - kFirstSignatureType >= std::size(kBodyOffsets)) return true;
    std::size_t body = kBodyOffsets[signature - kFirstSignatureType];
    // Example: type 0x10001 puts the body at 0x140, so the ticket needs at least 0x2B0 bytes and
    // the type byte sits at 0x281.
    if (ticket.size() < body + kTicketBodyBytes) return true;
    return ticket[body + kTitleKeyTypeField] != 0;
}

std::vector<std::string> needed_title_keys(const std::vector<PartitionEntry>& entries, const fs::path& path) {
    std::vector<std::string> needed;
    for (const auto& entry : entries) {
        if (!entry.name.ends_with(kTicketSuffix)) continue;
        auto ticket = read_entry(path, entry, kTicketLimit);
        // A ticket that can't be read is listed as needing a key too.
        if (!ticket || ticket_needs_title_key(*ticket)) needed.push_back(rights_id(entry));
    }
    return needed;
}

NameSays name_says(std::string_view path, std::uint64_t application_id) {
    auto component = last_component(path);
    if (!component) return NameSays::Unknown;
    std::string name = platform::ascii_lower(*component);
    // The update ID is tried first, then the base ID, then the version tag, so an ID in the name
    // outweighs any "[vN]"; e.g. application 0x10000 looks for "0000000000010800" then
    // "0000000000010000".
    if (name.find(lower_hex_id(application_id | kUpdateTitleBit)) != std::string::npos) return NameSays::Update;
    if (name.find(lower_hex_id(application_id)) != std::string::npos) return NameSays::Base;
    return version_tag(name);
}

}  // namespace qor::check
