#include "play/play.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "buildrun/dlc_refresh.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "play/game_settings.h"
#include "play/played.h"
#include "platform/files.h"
#include "play/themes.h"
#include "state/ini_lines.h"
#include "state/install_folder.h"
#include "state/state_file.h"

namespace qor::play {

namespace {

// game.ini is a page of KEY=value lines; a bigger file is not one.
constexpr std::size_t kMaxGameIniBytes = 1 << 20;

// Set from a play's start until its watcher has seen the game end: a second
// copy of the game would write the same saves. A play that starts no watcher
// (the game could not start, the launcher closes, no watcher could start)
// clears it at once. It holds back the presses that come before the game's
// process shows its name; the system's list of processes holds back the rest.
std::atomic<bool> watched_game_runs{false};

// What the watcher is handed when the game has started.
struct StartedPlay {
    std::string install;
    std::uint64_t start_seconds;  // Unix seconds just after the start
    std::string on_play;
    std::uint64_t started_at;  // just before the start, as file times are stamped
};

void bring_window_back(WindowSink& window) {
    window.show_window();
    window.unminimise_window();
    window.focus_window();
}

std::string crash_payload(int code, const std::optional<fs::path>& log) {
    return compact_json(Json{{"code", code}, {"log", log ? platform::path_text(*log) : std::string()}});
}

// Waits for the game, then counts the time, brings a hidden window back
// and tells the page, in that order.
void game_watcher(WindowSink& window, platform::ChildProcess game, const StartedPlay& play) {
    // An exit code on this system is 0 to 255 (128 + the signal for a game
    // killed by one); -1 is a wait that failed.
    const int code = platform::wait_child(game);
    watched_game_runs = false;
    add_play_seconds(play.install, play.start_seconds, platform::unix_seconds_now());
    if (play.on_play == "hide") bring_window_back(window);
    if (auto theme = game_chosen_theme(play.install, play.started_at))
        window.emit("game-theme", compact_json(Json(*theme)));
    window.emit("played", "null");
    if (code == -1 || code == 0) return;
    window.emit("game-crashed", crash_payload(code, game_log_since(play.install, play.started_at)));
}

}  // namespace

Environment game_environment(const PlayOptions& options, const std::optional<State>& stored,
                             const std::optional<fs::path>& themes) {
    Environment env;
    if (options.mods == false) {
        env.emplace_back("QOR_MODS", "none");
    } else {
        const auto& disabled = options.disabledMods ? *options.disabledMods
                               : stored             ? stored->disabledMods
                                                    : std::vector<std::string>{};
        if (!disabled.empty()) env.emplace_back("QOR_MODS_DISABLED", platform::join(disabled, ";"));
    }
    if (options.controlsHint == false) env.emplace_back("QOR_KEYS_NOTICE", "0");
    if (options.cheats == false) env.emplace_back("QOR_CHEATS", "0");
    if (options.updateNotice && !options.updateNotice->empty())
        env.emplace_back("QOR_UPDATE_NOTICE", *options.updateNotice);
    if (themes) env.emplace_back("QOR_THEMES_DIR", platform::path_text(*themes));
    if (options.theme && !options.theme->empty()) env.emplace_back("QOR_THEME", *options.theme);
    return env;
}

std::optional<std::string> game_chosen_theme(const fs::path& install, std::uint64_t since) {
    const fs::path build = install / "work" / "build";
    auto game_ini = platform::read_text_file(build / "game.ini", kMaxGameIniBytes);
    if (!game_ini) return std::nullopt;
    auto value = state::ini_value(*game_ini, "QOR_SETTINGS_FILE");
    if (!value) return std::nullopt;
    const fs::path file = build / *value;  // an absolute value replaces the folder
    auto written = platform::file_write_time_100ns(file);
    if (!written || *written < since) return std::nullopt;
    auto settings = read_settings_file(file);
    if (!settings) return std::nullopt;
    for (const auto& line : settings_file_lines(*settings)) {
        const std::string_view trimmed = platform::trim_space(line);
        if (trimmed.size() < 10 || !trimmed.starts_with("QOR_THEME=")) continue;
        const std::string_view id = platform::trim_space(trimmed.substr(10));
        if (id.empty() || !theme_id_chars(id)) return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

namespace {

// A watcher that cannot start leaves the game running unwatched: it is
// reaped as a forgotten child, and the play's time is not counted.
Result<void> start_watcher(WindowSink& window, const platform::ChildProcess& game, const StartedPlay& play) {
    try {
        std::thread(game_watcher, std::ref(window), game, play).detach();
        return {};
    } catch (const std::system_error& failed) {
        platform::reap_when_ended(game);
        return std::unexpected("The game runs, but the launcher can't wait for it (" +
                               platform::os_error_text(failed.code().value()) + "): this play's time isn't counted.");
    }
}

// The play itself; answers whether a watcher now waits for the game.
Result<bool> start_play(WindowSink& window, const std::optional<fs::path>& resources, const PlayOptions& options) {
    const fs::path install = options.install;
    buildrun::refresh_dlc(resources, install);

    const bool wants_disabled_from_state = options.mods != false && !options.disabledMods;
    const auto stored = wants_disabled_from_state ? state::read_state() : std::nullopt;
    platform::ChildSpec spec;
    spec.program = state::game_exe(install);
    spec.working_dir = spec.program.parent_path();
    spec.env_add = game_environment(options, stored, themes_dir(resources));
    const bool show_log = options.showLog == true;
    spec.out = show_log ? platform::Stream::Inherit : platform::Stream::Null;
    spec.err = spec.out;

    const std::uint64_t started_at = platform::file_stamp_time_100ns();
    auto game = platform::spawn_child(spec);
    if (!game) return std::unexpected("couldn't start the game (" + game.error() + ")");
    StartedPlay started{options.install, platform::unix_seconds_now(), options.onPlay.value_or(default_on_play()),
                        started_at};
    stamp_play_start(started.install, started.start_seconds);

    if (started.on_play == "minimise") window.minimise_window();
    else if (started.on_play == "hide") window.hide_window();
    else if (started.on_play == "close") {
        // The game keeps running and its time is not counted.
        window.exit_loop(0);
        return false;
    }
    if (auto watching = start_watcher(window, *game, started); !watching) {
        if (started.on_play == "hide") bring_window_back(window);
        return std::unexpected(watching.error());
    }
    return true;
}

}  // namespace

Result<void> play(WindowSink& window, const std::optional<fs::path>& resources, const PlayOptions& options) {
    // Refused before the add-on refresh, which would change the running game's
    // files: whichever launcher started the game, a second copy would write
    // the same saves.
    if (watched_game_runs.exchange(true)) return std::unexpected(std::string("Close the game first."));
    // Cleared on every way out but a watcher's start (however the play
    // failed); the watcher clears it when the game ends.
    struct MarkUntilWatched {
        bool watched = false;
        ~MarkUntilWatched() {
            if (!watched) watched_game_runs = false;
        }
    } mark;
    if (platform::game_running()) return std::unexpected(std::string("Close the game first."));
    auto watched = start_play(window, resources, options);
    if (!watched) return std::unexpected(watched.error());
    mark.watched = *watched;
    return {};
}

}  // namespace qor::play
