// `play` through the real dispatcher with the fake game: the environment it
// receives, play.json before and after, the window calls and the events.
#include <pthread.h>

#include <gtest/gtest.h>

#include "play/played.h"
#include "play_support.h"
#include "state/state_file.h"

namespace qor::testing {
namespace {

using play::load_played;
using play::save_played;

// A stored state for `install` whose disabled mods are `disabled`.
void store_state(const fs::path& install, std::vector<std::string> disabled) {
    State state = state::blank_state();
    state.install = install.string();
    state.disabledMods = std::move(disabled);
    ASSERT_TRUE(state::save_state(state).has_value());
}

// "install" member of a payload.
std::string install_member(const GameInstall& game) { return R"("install":")" + game.path().string() + R"(")"; }

TEST(Play, EnvironmentWindowPlayTimeAndEventsFollowTheChoices) {
    struct Case {
        std::string name;
        std::string args;  // members after "install"
        std::string conf;  // the game's behaviour
        std::optional<std::vector<std::string>> stored_disabled;  // a stored state with these disabled mods
        std::vector<std::string> env;  // the QOR_ variables the game gets
        std::vector<std::string> window;  // the window calls
        std::vector<std::string> events;  // "name payload"; <log> stands for the play's log path
    };
    const std::vector<std::string> back{"hide", "show", "unminimise", "focus"};
    const std::vector<Case> cases{
        {"options absent", "", "", std::nullopt, {}, back, {"played null"}},
        {"options absent, the stored state's disabled mods",
         "",
         "",
         std::vector<std::string>{"a", "b c"},
         {"QOR_MODS_DISABLED=a;b c"},
         back,
         {"played null"}},
        {"mods false with a list",
         R"(,"mods":false,"disabledMods":["a","b"])",
         "",
         std::vector<std::string>{"x"},
         {"QOR_MODS=none"},
         back,
         {"played null"}},
        {"mods true, a sent list wins over the stored one",
         R"(,"mods":true,"disabledMods":["a","b"])",
         "",
         std::vector<std::string>{"x"},
         {"QOR_MODS_DISABLED=a;b"},
         back,
         {"played null"}},
        {"every name keeps its place, an empty one too",
         R"(,"disabledMods":["","b",""])",
         "",
         std::nullopt,
         {"QOR_MODS_DISABLED=;b;"},
         back,
         {"played null"}},
        {"an empty list sent: none disabled",
         R"(,"disabledMods":[])",
         "",
         std::vector<std::string>{"x"},
         {},
         back,
         {"played null"}},
        {"nulls count as absent",
         R"(,"mods":null,"disabledMods":null,"theme":null,"onPlay":null)",
         "",
         std::vector<std::string>{"x"},
         {"QOR_MODS_DISABLED=x"},
         back,
         {"played null"}},
        {"every switch off and every text given",
         R"(,"controlsHint":false,"cheats":false,"theme":"nocturo","updateNotice":"2.1.0","showLog":false)",
         "",
         std::nullopt,
         {"QOR_CHEATS=0", "QOR_KEYS_NOTICE=0", "QOR_THEME=nocturo", "QOR_UPDATE_NOTICE=2.1.0"},
         back,
         {"played null"}},
        {"switches on set nothing; empty texts neither",
         R"(,"controlsHint":true,"cheats":true,"theme":"","updateNotice":"")",
         "",
         std::nullopt,
         {},
         back,
         {"played null"}},
        {"the theme is passed unchecked",
         R"(,"theme":"derira Odd/..")",
         "",
         std::nullopt,
         {"QOR_THEME=derira Odd/.."},
         back,
         {"played null"}},
        {"keep", R"(,"onPlay":"keep")", "", std::nullopt, {}, {}, {"played null"}},
        {"Hide with a capital letter", R"(,"onPlay":"Hide")", "", std::nullopt, {}, {}, {"played null"}},
        {"minimise stays minimised", R"(,"onPlay":"minimise")", "", std::nullopt, {}, {"minimise"}, {"played null"}},
        {"a crash code with the play's log",
         R"(,"onPlay":"keep")",
         "exit=3\nlog=1\n",
         std::nullopt,
         {},
         {},
         {"played null", R"(game-crashed {"code":3,"log":"<log>"})"}},
        {"a crash code without a log",
         R"(,"onPlay":"keep")",
         "exit=255\n",
         std::nullopt,
         {},
         {},
         {"played null", R"(game-crashed {"code":255,"log":""})"}},
        {"killed by a signal: 128 + its number",
         R"(,"onPlay":"keep")",
         "signal=11\n",
         std::nullopt,
         {},
         {},
         {"played null", R"(game-crashed {"code":139,"log":""})"}},
        {"the theme picked in the game comes first",
         "",
         "theme=nocturo\n",
         std::nullopt,
         {},
         back,
         {R"(game-theme "nocturo")", "played null"}},
        {"a theme with a capital letter is none", "", "theme=Nocturo\n", std::nullopt, {}, back, {"played null"}},
        {"all three events in order",
         R"(,"onPlay":"keep")",
         "theme=brindle\nexit=1\nlog=1\n",
         std::nullopt,
         {},
         {},
         {R"(game-theme "brindle")", "played null", R"(game-crashed {"code":1,"log":"<log>"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        GameInstall game(c.conf);
        write_file(game.path() / "work/build/game.ini", "QOR_SETTINGS_FILE=../../settings.ini\n");
        if (c.stored_disabled) store_state(game.path(), *c.stored_disabled);
        ASSERT_TRUE(save_played({game.path().string(), 1, 40}).has_value());
        const std::uint64_t before = platform::unix_seconds_now();

        RecordingHost host;
        auto answer =
            invoke_and_wait(host, std::make_shared<Running>(), "play", "{" + install_member(game) + c.args + "}");
        ASSERT_EQ(answer_text(answer), "null");
        auto events = event_lines(events_when(host, c.events.size()));
        const std::uint64_t after = platform::unix_seconds_now();

        std::vector<std::string> expected_events = c.events;
        for (auto& line : expected_events)
            if (auto at = line.find("<log>"); at != std::string::npos)
                line.replace(at, 5, (game.path() / "logs" / "qor_fake.log").string());
        EXPECT_EQ(events, expected_events);
        EXPECT_EQ(game.game_env(), c.env);
        EXPECT_EQ(host.window_calls(), c.window);
        const Played played = load_played(game.path().string());
        ASSERT_TRUE(played.lastPlayed.has_value());
        EXPECT_GE(*played.lastPlayed, before);
        EXPECT_LE(*played.lastPlayed, after);
        EXPECT_GE(played.seconds, 40u);
        EXPECT_LE(played.seconds, 40 + (after - before));
    }
}

TEST(Play, ThemesFolderBesideTheProgramIsHandedOn) {
    Sandbox box;
    GameInstall game;
    TempDir resources;
    fs::create_directories(resources / "themes");
    RecordingHost host;
    host.resources = resources.path();
    ASSERT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play", "{" + install_member(game) + "}")),
              "null");
    events_when(host, 1);
    EXPECT_EQ(game.game_env(), std::vector<std::string>{"QOR_THEMES_DIR=" + (resources / "themes").string()});
}

TEST(Play, AnotherInstallsRecordIsReplacedAndTheTimeCounted) {
    Sandbox box;
    GameInstall game("ms=2100\n");
    ASSERT_TRUE(save_played({"/elsewhere", 5, 500}).has_value());
    RecordingHost host;
    ASSERT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play",
                                          "{" + install_member(game) + R"(,"onPlay":"keep"})")),
              "null");
    const Played started = load_played(game.path().string());
    EXPECT_TRUE(started.lastPlayed.has_value());
    EXPECT_EQ(started.seconds, 0u) << "the start stamps the time only";
    ASSERT_EQ(event_lines(events_when(host, 1)), std::vector<std::string>{"played null"});
    const Played ended = load_played(game.path().string());
    EXPECT_EQ(ended.lastPlayed, started.lastPlayed);
    EXPECT_GE(ended.seconds, 2u);
    EXPECT_LE(ended.seconds, 3u);
}

TEST(Play, AThemeSavedBeforeThePlayOrOddlyWrittenIsNotReported) {
    struct Case {
        std::string name;
        std::string settings;  // written before the play
        std::string game_ini;
        std::string conf;
        std::vector<std::string> events;
    };
    const std::string settings_line = "QOR_SETTINGS_FILE=../../settings.ini\n";
    const std::vector<Case> cases{
        {"a settings file older than the play", "QOR_THEME=nocturo\n", settings_line, "", {"played null"}},
        {"a blank inside the id", "", settings_line, "theme=noc turo\n", {"played null"}},
        {"the first QOR_THEME line decides", "QOR_THEME=Old\n", settings_line, "theme=nocturo\n", {"played null"}},
        {"an indented line counts, trimmed",
         "  QOR_THEME= tovala \n",
         settings_line,
         "theme=\n",
         {R"(game-theme "tovala")", "played null"}},
        {"a byte order mark before the game's line",
         "\xEF\xBB\xBF",
         settings_line,
         "theme=nocturo\n",
         {R"(game-theme "nocturo")", "played null"}},
        {"no settings line in game.ini", "", "QOR_SAVE=../../save\n", "theme=nocturo\n", {"played null"}},
        {"an absolute settings path",
         "",
         "QOR_SETTINGS_FILE= <abs> \n",
         "theme=pellimo\n",
         {R"(game-theme "pellimo")", "played null"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        GameInstall game(c.conf);
        const fs::path settings = game.path() / "settings.ini";
        std::string game_ini = c.game_ini;
        if (auto at = game_ini.find("<abs>"); at != std::string::npos) game_ini.replace(at, 5, settings.string());
        write_file(game.path() / "work/build/game.ini", game_ini);
        if (!c.settings.empty()) write_file(settings, c.settings);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the file's time falls before the play
        RecordingHost host;
        ASSERT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play",
                                              "{" + install_member(game) + R"(,"onPlay":"keep"})")),
                  "null");
        EXPECT_EQ(event_lines(events_when(host, c.events.size())), c.events);
    }
}

TEST(Play, AGameThatCannotStartChangesNothing) {
    Sandbox box;
    TempDir root;
    const fs::path install = root / "install";
    fs::create_directories(install / "work/build");
    ASSERT_TRUE(save_played({install.string(), 7, 70}).has_value());
    const std::string before = read_file(play::play_json_path());
    RecordingHost host;
    auto answer =
        invoke_and_wait(host, std::make_shared<Running>(), "play", R"({"install":")" + install.string() + R"("})");
    EXPECT_EQ(answer_text(answer), "err couldn't start the game (No such file or directory (os error 2))");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(read_file(play::play_json_path()), before);
    EXPECT_TRUE(host.window_calls().empty());
    EXPECT_TRUE(host.events().empty());
}

TEST(Play, CloseEndsTheLoopAndLeavesTheGameRunning) {
    Sandbox box;
    GameInstall game("ms=1500\n");
    ASSERT_TRUE(save_played({game.path().string(), std::nullopt, 30}).has_value());
    const auto children_before = child_pids();
    RecordingHost host;
    ASSERT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play",
                                          "{" + install_member(game) + R"(,"onPlay":"close"})")),
              "null");
    EXPECT_EQ(host.window_calls(), std::vector<std::string>{"exit 0"});
    std::vector<pid_t> games;
    for (pid_t pid : child_pids())
        if (std::find(children_before.begin(), children_before.end(), pid) == children_before.end())
            games.push_back(pid);
    ASSERT_EQ(games.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(process_alive(games[0])) << "the game keeps running";

    // Nothing waits for it: it ends on its own and its time is never added.
    EXPECT_TRUE(wait_until([&] { return !process_alive(games[0]); }, kPatience));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(host.events().empty());
    const Played played = load_played(game.path().string());
    EXPECT_TRUE(played.lastPlayed.has_value());
    EXPECT_EQ(played.seconds, 30u);
    ::waitpid(games[0], nullptr, 0);  // the launcher would have ended by now; the test reaps it
}

// One copy of the game at a time: a second play while the first game runs is
// refused and starts nothing; a start that failed and a game that has ended
// hold nothing back.
TEST(Play, ASecondPlayWhileTheGameRunsIsRefused) {
    Sandbox box;
    TempDir empty;
    GameInstall game("seconds=forever\n");
    RecordingHost host;
    // A copy left running by a failure is ended with the test, and its
    // watcher is done with the host before the host goes.
    struct EndCopies {
        RecordingHost& host;
        const GameInstall& game;
        ~EndCopies() {
            for (pid_t pid : child_pids()) ::kill(pid, SIGKILL);
            wait_for_events(host, "played", game.started().size());
        }
    } end_copies{host, game};
    auto play_at = [&](const fs::path& install) {
        const std::string payload = R"({"install":")" + install.string() + R"(","onPlay":"keep"})";
        return answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play", payload));
    };
    ASSERT_EQ(play_at(empty / "install"), "err couldn't start the game (No such file or directory (os error 2))");
    ASSERT_EQ(play_at(game.path()), "null") << "the start that failed holds nothing";
    ASSERT_TRUE(wait_until([&] { return game.started().size() == 1; }, kPatience));
    const pid_t first = game.started()[0];

    EXPECT_EQ(play_at(game.path()), "err Close the game first.");
    EXPECT_EQ(play_at(game.path()), "err Close the game first.");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(game.started().size(), 1u) << "no second copy";
    EXPECT_TRUE(host.events().empty()) << "the game still runs";

    // The game ends (killed here, as a player's closing would end it): the next play is taken.
    game.behave("");
    ::kill(first, SIGKILL);
    EXPECT_EQ(event_lines(events_when(host, 2)),
              (std::vector<std::string>{"played null", R"(game-crashed {"code":137,"log":""})"}));
    EXPECT_EQ(play_at(game.path()), "null");
    EXPECT_EQ(event_lines(events_when(host, 3)).back(), "played null");
    EXPECT_EQ(game.started().size(), 2u);
}

// Every copy of the game a test started ends with the test, also when the
// test fails: the file the copies wait for is made, a copy still running is
// killed, and those this process started itself are reaped.
struct EndGames {
    const GameInstall& game;
    fs::path end_file;
    ~EndGames() {
        write_file(end_file, "");
        for (pid_t pid : game.started())
            if (process_alive(pid) && read_file("/proc/" + std::to_string(pid) + "/comm") == "qor.exe\n")
                ::kill(pid, SIGKILL);
        wait_until([] { return !platform::game_running(); }, kPatience);
        for (pid_t pid : game.started()) ::waitpid(pid, nullptr, WNOHANG);
    }
};

// qor-invoke's arguments for a play of `game` with that onPlay word.
std::vector<std::string> play_args(const GameInstall& game, const std::string& on_play,
                                   std::vector<std::string> options = {}) {
    options.insert(options.end(), {"play", "{" + install_member(game) + R"(,"onPlay":")" + on_play + R"("})"});
    return options;
}

// One copy of the game across launchers: while a copy runs, another
// launcher's play is refused and starts nothing, whether the launcher that
// started the copy closed itself or still waits for it; once the game has
// ended a play is taken.
TEST(Play, AnotherLauncherStartsNoSecondCopy) {
    struct Case {
        std::string name;
        std::string on_play;  // the first launcher's
        std::vector<std::string> wait;  // what the first launcher waits for after its answer
        std::string first_out;
    };
    const std::vector<std::string> until_played{"--wait", "90", "--until", "played"};
    for (const auto& c : std::vector<Case>{
             {"the first launcher closed itself", "close", {}, "ok null\nexit 0\n"},
             {"the first launcher waits for the game", "keep", until_played, "ok null\nevent played null\n"},
         }) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        GameInstall game;
        const fs::path end = game.root / "end";
        game.behave("until=" + end.string() + "\n");
        std::future<ToolRun> first_launcher;
        EndGames end_games{game, end};  // ends the game before the first launcher is waited for

        first_launcher = std::async(
            std::launch::async, [&] { return run_qor_invoke(play_args(game, c.on_play, c.wait), {}, 2 * kPatience); });
        ASSERT_TRUE(wait_until([&] { return game.started().size() == 1; }, kPatience));
        const ToolRun second = run_qor_invoke(play_args(game, "keep"));
        EXPECT_EQ(second.out, "err Close the game first.\n");
        EXPECT_EQ(second.exit_code, 1);

        write_file(end, "");
        EXPECT_EQ(first_launcher.get().out, c.first_out);
        ASSERT_TRUE(wait_until([] { return !platform::game_running(); }, kPatience));
        EXPECT_EQ(game.started().size(), 1u) << "no second copy";

        EXPECT_EQ(run_qor_invoke(play_args(game, "keep", until_played)).out, "ok null\nevent played null\n");
        EXPECT_EQ(game.started().size(), 2u);
    }
}

// New threads of this process can't start while it lives: each would ask
// for a stack larger than the address space.
class NoNewThreads {
public:
    NoNewThreads() {
        ::pthread_getattr_default_np(&old_);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t{1} << 52);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        ::pthread_setattr_default_np(&old_);
        ::pthread_attr_destroy(&old_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t old_{};
};

// A game whose watcher could not start runs on unwatched: the play counts
// as started, the window comes back to say why, and once that game has
// ended a play is taken again.
TEST(Play, AWatcherThatCannotStartHoldsNoLaterPlayBack) {
    Sandbox box;
    GameInstall game;
    const fs::path end = game.root / "end";
    game.behave("until=" + end.string() + "\n");
    EndGames end_games{game, end};
    RecordingHost host;
    auto play_at = [&] {
        return answer_text(
            invoke_and_wait(host, std::make_shared<Running>(), "play", "{" + install_member(game) + "}"));
    };
    std::string unwatched;
    {
        NoNewThreads no_new_threads;
        unwatched = play_at();
    }
    EXPECT_EQ(unwatched, "err The game runs, but the launcher can't wait for it (" + platform::os_error_text(EAGAIN) +
                             "): this play's time isn't counted.");
    EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"hide", "show", "unminimise", "focus"}));
    ASSERT_TRUE(wait_until([&] { return game.started().size() == 1; }, kPatience));
    EXPECT_TRUE(load_played(game.path().string()).lastPlayed.has_value()) << "the play counts as started";
    EXPECT_EQ(play_at(), "err Close the game first.") << "the game still runs";

    write_file(end, "");
    ASSERT_TRUE(wait_until([] { return !platform::game_running(); }, kPatience));
    ::waitpid(game.started()[0], nullptr, 0);  // nobody watched it: the test reaps it
    ASSERT_EQ(play_at(), "null");
    EXPECT_EQ(event_lines(events_when(host, 1)), std::vector<std::string>{"played null"});
    EXPECT_EQ(game.started().size(), 2u);
}

TEST(Play, FiftyPlaysLeaveNoThreadOrChildBehind) {
    Sandbox box;
    GameInstall game("child=0\n");
    const std::string payload = "{" + install_member(game) + R"(,"onPlay":"keep"})";
    RecordingHost host;
    auto play_and_wait = [&](size_t events) {
        // The game's own child may outlive it a moment; a play waits until no copy runs.
        ASSERT_TRUE(wait_until([] { return !platform::game_running(); }, kPatience));
        ASSERT_EQ(answer_text(invoke_and_wait(host, std::make_shared<Running>(), "play", payload)), "null");
        host.pump_until([&] { return host.events().size() >= events; }, kPatience);
    };
    play_and_wait(1);  // whatever a first call sets up once is there before counting
    ASSERT_TRUE(wait_until([] { return child_pids().empty(); }, kPatience));
    const size_t threads = thread_count();

    for (size_t i = 2; i <= 51; ++i) play_and_wait(i);
    EXPECT_EQ(host.events().size(), 51u);
    EXPECT_TRUE(wait_until([&] { return thread_count() <= threads; }, kPatience))
        << thread_count() << " threads, " << threads << " before";
    EXPECT_TRUE(wait_until([] { return child_pids().empty(); }, kPatience)) << child_pids().size() << " children left";
}

TEST(PlayTime, TheClockSetBackAddsNothing) {
    EXPECT_EQ(play::seconds_to_add(100, 160), 60u);
    EXPECT_EQ(play::seconds_to_add(100, 100), 0u);
    EXPECT_EQ(play::seconds_to_add(100, 40), 0u);
    EXPECT_EQ(play::seconds_to_add(0, UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace qor::testing
