/*
 * Gets the release list by the first of three paths that applies: a feed file named by
 * QOR_UPDATE_FEED, a cache file under an hour old, or a curl request to GitHub whose answer is
 * written back as the cache with its fetch time. Every path ends in parse_list_json, and file
 * reads are capped at kMaxListBytes, so size and nesting are bounded wherever the list comes from.
 * The field readers answer defaults instead of failing, so callers can walk JSON of any shape
 * without type checks.
 */
#include "update/release_list.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "update/release_addresses.h"

namespace qor::update {

namespace {

constexpr std::string_view kCacheName = "releases.json";
// curl keeps its own time limit; this only catches a curl that does not.
constexpr std::chrono::seconds kRequestGrace{5};

// An unreadable or oversized file gives none, as does text that parse_list_json refuses.
std::optional<ListJson> read_list_file(const fs::path& path) {
    auto text = platform::read_utf8_file(path, kMaxListBytes);
    if (!text) return std::nullopt;
    return parse_list_json(*text);
}

// A non-negative integer, however the value holds it.
std::optional<std::uint64_t> whole_number(const ListJson& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // A signed integer is taken only when not negative, so -1 never wraps to a huge unsigned
    // value.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

// Seconds since the fetch that wrote the cache; a cache without a usable
// time counts as fetched in 1970, which is stale.
std::uint64_t cache_age(const ListJson& cache, std::uint64_t now) {
    const ListJson* at = field(cache, "at");
    auto fetched = at ? whole_number(*at) : std::nullopt;
    if (!fetched) return now;
    // A fetch time ahead of now counts as age 0 rather than underflowing; at 100 and now 3800
    // gives 3700, which is at least kListFreshSeconds and so stale.
    return *fetched > now ? 0 : now - *fetched;
}

std::optional<ListJson> fresh_cache(std::uint64_t now) {
    auto cache = read_list_file(releases_json_path());
    if (!cache || cache_age(*cache, now) >= kListFreshSeconds) return std::nullopt;
    const ListJson* releases = field(*cache, "releases");
    // A cache with no releases member answers JSON null, not none, so no fetch follows; the
    // readers, which want an array, find no releases in it.
    return releases ? *releases : ListJson(nullptr);
}

std::optional<ListJson> request_list(const ReleaseEndpoint& endpoint) {
    platform::ChildSpec curl;
    curl.program = platform::system_tool_path("curl");
    // -f makes an HTTP error a non-zero exit, -L follows redirects, and -sS stays quiet except for
    // errors.
    curl.args = {"-sSfL",
                 "--max-time",
                 std::to_string(endpoint.max_seconds),
                 "-H",
                 "Accept: application/vnd.github+json",
                 "-H",
                 "User-Agent: QOR-Zarore-Launcher",
                 release_list_address(endpoint.api)};
    // Example: max_seconds 10 gives the child 15 s; a run that times out, does not finish or exits
    // non-zero gives none.
    auto limit = std::chrono::seconds(endpoint.max_seconds) + kRequestGrace;
    auto run = platform::run_captured(std::move(curl), limit, kMaxListBytes);
    if (!run || !run->finished || run->exit_code != 0) return std::nullopt;
    return parse_list_json(run->out);
}

void write_cache(const ListJson& releases) {
    const std::uint64_t now = platform::unix_seconds_now();
    std::error_code ignored;
    // Errors are ignored: a missing folder only makes the write below fail, and a failed cache
    // write costs a refetch next time.
    fs::create_directories(platform::launcher_data_dir(), ignored);
    // Invalid UTF-8 in strings is replaced when dumped, so the written cache parses again; "at"
    // holds the fetch time that cache_age reads.
    std::string text = "{\"at\":" + std::to_string(now) +
                       ",\"releases\":" + releases.dump(-1, ' ', false, ListJson::error_handler_t::replace) + "}";
    (void)platform::write_file_atomically(releases_json_path(), text);
}

}  // namespace

std::optional<std::string> update_feed() {
    const char* value = std::getenv("QOR_UPDATE_FEED");
    // An unset or non-UTF-8 value counts as no feed.
    if (!value || !platform::is_utf8(value)) return std::nullopt;
    return std::string(value);
}

fs::path releases_json_path() { return platform::launcher_data_dir() / kCacheName; }

std::optional<ListJson> parse_list_json(std::string_view text) {
    bool too_deep = false;
    // Returning false drops the element, and once too_deep is set every later event is dropped
    // too. With kMaxListDepth 128, a container that opens inside 128 others is refused.
    auto watch_depth = [&too_deep](int depth, ListJson::parse_event_t event, ListJson&) {
        bool opens = event == ListJson::parse_event_t::object_start || event == ListJson::parse_event_t::array_start;
        // `depth` counts the containers around the one that opens.
        if (opens && depth >= kMaxListDepth) too_deep = true;
        return !too_deep;
    };
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    ListJson value = ListJson::parse(text, watch_depth, false);
    // A refused inner container is only dropped from its parent, so the result need not be
    // discarded; too_deep catches that case.
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<ListJson> fetch_releases(bool fresh) { return fetch_releases(fresh, ReleaseEndpoint{}); }

std::optional<ListJson> fetch_releases(bool fresh, const ReleaseEndpoint& endpoint) {
    // A set feed wins over cache and network and is never cached; a missing or bad feed file gives
    // none with no fallback.
    if (auto feed = update_feed()) return read_list_file(*feed);
    if (!fresh) {
        // A stale or absent cache falls through to the network.
        if (auto cached = fresh_cache(platform::unix_seconds_now())) return cached;
    }
    auto releases = request_list(endpoint);
    // Only a successful fetch replaces the cache, so a failed one keeps the last good list on
    // disk.
    if (releases) write_cache(*releases);
    return releases;
}

const ListJson* field(const ListJson& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    // The pointer is into `object` and valid only while it lives unchanged.
    return found == object.end() ? nullptr : &*found;
}

std::string text_field(const ListJson& object, std::string_view key) {
    const ListJson* value = field(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool flag_field(const ListJson& object, std::string_view key) {
    const ListJson* value = field(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::uint64_t size_field(const ListJson& object, std::string_view key) {
    const ListJson* value = field(object, key);
    // A negative or fractional number gives 0 through whole_number.
    return value ? whole_number(*value).value_or(0) : 0;
}

}  // namespace qor::update
