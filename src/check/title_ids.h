// What a container says about itself: title IDs from ticket names and
// content metadata, the title keys its tickets need, and what its file
// name says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check/container.h"

namespace qor::check {

// The update's title ID is the application's with this bit set.
inline constexpr std::uint64_t kUpdateTitleBit = 0x800;

// A title ID as 16 upper-case hex digits.
std::string title_id_text(std::uint64_t id);

// Title IDs from the names of the ".tik" entries, in entry order.
std::vector<std::uint64_t> ticket_title_ids(const std::vector<PartitionEntry>& entries);
// Title IDs from the ".cnmt.xml" entries, in entry order.
std::vector<std::uint64_t> metadata_title_ids(const std::vector<PartitionEntry>& entries, const fs::path& path);
// Rights IDs (lower case) of the tickets that need a line in title.keys.
std::vector<std::string> needed_title_keys(const std::vector<PartitionEntry>& entries, const fs::path& path);
// Whether a ticket's bytes need a title key: only a complete ticket of a
// known signature type with a common title key needs none.
bool ticket_needs_title_key(std::string_view ticket);

enum class NameSays { Base, Update, Unknown };
NameSays name_says(std::string_view path, std::uint64_t application_id);

}  // namespace qor::check
