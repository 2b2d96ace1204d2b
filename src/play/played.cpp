/*
 * Keeps play.json, the play time of the install played last, and finds the game's newest log of a
 * play. Readers go through played_in, which parses the JSON and reads a Played from it, then
 * own_or_fresh, so another install's record is never carried over. load_played answers a fresh
 * record on any failure. stamp_play_start and add_play_seconds go instead through
 * played_to_change, which gives up rather than overwrite a file it can't read. Those two hold one
 * process-wide mutex over each read, change and write.
 */
#include "play/played.h"

#include <mutex>

#include "platform/files.h"
#include "platform/platform.h"
#include "records/json_value.h"
#include "state/install_folder.h"
#include "state/state_file.h"

namespace qor::play {

namespace {

// A play.json is three short members; anything bigger is not one.
constexpr std::size_t kMaxPlayedFileBytes = 64 * 1024;

Played fresh_record(std::string_view install) { return Played{std::string(install), std::nullopt, 0}; }

// The record in play.json's text, or why there is none.
Result<Played> played_in(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return std::unexpected(value.error());
    return read_played_json(*value);
}

// The install's own record, else a fresh one: the file keeps one install.
Played own_or_fresh(Played played, std::string_view install) {
    return played.install == install ? std::move(played) : fresh_record(install);
}

// The record a play changes, none when play.json is there but can't be
// read or holds no record: it is then left as it was, not replaced.
std::optional<Played> played_to_change(std::string_view install) {
    // An outer failure leaves the file untouched; an inner value that is absent starts a fresh
    // record for `install`.
    auto text = platform::read_text_to_change(play_json_path(), kMaxPlayedFileBytes);
    if (!text) return std::nullopt;
    if (!*text) return fresh_record(install);
    auto played = played_in(**text);
    if (!played) return std::nullopt;
    return own_or_fresh(std::move(*played), install);
}

// Held over each read-change-write of play.json.
std::mutex& played_file_lock() {
    // A function-local static is built once, on first use, even when threads reach it together.
    static std::mutex lock;
    return lock;
}

}  // namespace

fs::path play_json_path() { return state::state_file_path().replace_filename("play.json"); }

std::string played_file_text(const Played& played) { return pretty_json(to_json(played)); }

Played load_played(std::string_view install) {
    auto text = platform::read_text_file(play_json_path(), kMaxPlayedFileBytes);
    if (!text) return fresh_record(install);
    auto played = played_in(*text);
    if (!played) return fresh_record(install);
    return own_or_fresh(std::move(*played), install);
}

Result<void> save_played(const Played& played) {
    const fs::path path = play_json_path();
    if (path.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    return platform::write_file_atomically(path, played_file_text(played));
}

// For example start 100 and now 160 add 60, while now 90 adds 0.
std::uint64_t seconds_to_add(std::uint64_t start, std::uint64_t now) { return now < start ? 0 : now - start; }

void stamp_play_start(std::string_view install, std::uint64_t start) {
    std::lock_guard hold(played_file_lock());
    auto played = played_to_change(install);
    if (!played) return;
    played->lastPlayed = start;
    (void)save_played(*played);
}

void add_play_seconds(std::string_view install, std::uint64_t start, std::uint64_t now) {
    std::lock_guard hold(played_file_lock());
    auto played = played_to_change(install);
    if (!played) return;
    const std::uint64_t added = seconds_to_add(start, now);
    // Saturates instead of wrapping: with seconds already at UINT64_MAX - 10, adding 60 leaves
    // UINT64_MAX.
    played->seconds = added > UINT64_MAX - played->seconds ? UINT64_MAX : played->seconds + added;
    (void)save_played(*played);
}

std::optional<fs::path> game_log_since(const fs::path& install, std::uint64_t since) {
    const fs::path folder = state::game_ini_path(install, "QOR_LOG_DIR").value_or(install / "logs");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> newest;
    std::uint64_t newest_time = 0;
    // A failing step ends the walk, and the newest log found so far is answered.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!platform::path_text(path.filename()).starts_with("qor_")) continue;
        auto written = platform::file_write_time_100ns(path);
        // An entry whose write time can't be read is skipped like an older one.
        if (!written || *written < since) continue;
        if (!newest || *written >= newest_time) {
            newest = path;
            newest_time = *written;
        }
    }
    return newest;
}

}  // namespace qor::play
