// The project's release list as GitHub's REST API gives it: fetched with
// curl, kept for an hour in releases.json in the per-user folder, or read
// from the test feed named by QOR_UPDATE_FEED.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qor::update {

namespace fs = std::filesystem;

// A parsed list keeps object members by key: a hostile object with a
// million keys costs no more to read than an array.
using ListJson = nlohmann::json;

inline constexpr std::uint64_t kListFreshSeconds = 3600;
// GitHub's first page of 30 releases is far below this; more is no release list.
inline constexpr std::size_t kMaxListBytes = 32 * 1024 * 1024;
// Deeper nesting than any release list has is refused before it is written back.
inline constexpr int kMaxListDepth = 128;

// Where the list is asked for and how long a request may take.
struct ReleaseEndpoint {
    std::string api{"https://api.github.com"};
    int max_seconds = 10;
};

// The value of QOR_UPDATE_FEED when it is set and valid UTF-8.
std::optional<std::string> update_feed();

// <per-user folder>/releases.json.
fs::path releases_json_path();

// The text as JSON, or none when it is not JSON or nests too deep.
std::optional<ListJson> parse_list_json(std::string_view text);

// The release list, or none when it cannot be had. `fresh` skips the cache.
std::optional<ListJson> fetch_releases(bool fresh);
std::optional<ListJson> fetch_releases(bool fresh, const ReleaseEndpoint& endpoint);

// A member of a release or asset object, as the readers take it: a missing
// member, a value of another type or a value that is no object gives the default.
std::string text_field(const ListJson& object, std::string_view key);
bool flag_field(const ListJson& object, std::string_view key);
// A non-negative integer; 0 otherwise (also for a negative or fractional number).
std::uint64_t size_field(const ListJson& object, std::string_view key);
// The member itself; null when missing or when `object` is no object.
const ListJson* field(const ListJson& object, std::string_view key);

}  // namespace qor::update
