#include "play/played.h"

#include "platform/platform.h"
#include "records/json_value.h"
#include "platform/files.h"
#include "state/install_folder.h"
#include "state/state_file.h"

namespace qor::play {

namespace {

// A play.json is three short members; anything bigger is not one.
constexpr std::uintmax_t kMaxPlayedFileBytes = 64 * 1024;

// The file's text when it is a small regular file of valid UTF-8. Whatever
// else stands at the name (a pipe, a device, a huge file) is not read.
std::optional<std::string> small_text_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxPlayedFileBytes) return std::nullopt;
    auto text = platform::read_utf8_file(path);
    if (!text || text->size() > kMaxPlayedFileBytes) return std::nullopt;
    return text;
}

Played fresh_record(std::string_view install) { return Played{std::string(install), std::nullopt, 0}; }

}  // namespace

fs::path play_json_path() { return state::state_file_path().replace_filename("play.json"); }

std::string played_file_text(const Played& played) { return pretty_json(to_json(played)); }

Played load_played(std::string_view install) {
    auto text = small_text_file(play_json_path());
    if (!text) return fresh_record(install);
    auto value = parse_json(*text);
    if (!value) return fresh_record(install);
    auto played = read_played_json(*value);
    if (!played || played->install != install) return fresh_record(install);
    return std::move(*played);
}

std::expected<void, std::string> save_played(const Played& played) {
    const fs::path path = play_json_path();
    if (path.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    return platform::write_file_atomically(path, played_file_text(played));
}

std::optional<fs::path> game_log_since(const fs::path& install, std::uint64_t since) {
    const fs::path folder = state::game_ini_path(install, "QOR_LOG_DIR").value_or(install / "logs");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> newest;
    std::uint64_t newest_time = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!platform::path_text(path.filename()).starts_with("qor_")) continue;
        auto written = platform::file_write_time_100ns(path);
        if (!written || *written < since) continue;
        if (!newest || *written >= newest_time) {
            newest = path;
            newest_time = *written;
        }
    }
    return newest;
}

}  // namespace qor::play
