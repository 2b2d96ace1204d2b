// play.json on real files: where it lives, its exact form, what counts as
// the install's record, and the game log of a play.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "play/played.h"
#include "state/state_test_support.h"

namespace qor::testing {
namespace {

using play::load_played;
using play::play_json_path;
using play::save_played;

TEST(PlayedFile, LivesBesideTheStateFileWhereverThatIs) {
    Sandbox box;
    EXPECT_EQ(play_json_path(), box.data_dir() / "play.json");
    ScopedEnv moved("QOR_LAUNCHER_STATE", (box / "elsewhere" / "state.json").string());
    EXPECT_EQ(play_json_path(), box / "elsewhere" / "play.json");
}

TEST(PlayedFile, IsWrittenInTheExactFiveLineForm) {
    struct Case {
        std::string name;
        Played record;
        std::string text;
    };
    // Each case pins the whole text: two-space indent, keys in install, lastPlayed, seconds order,
    // no final line feed. An empty lastPlayed is written as null, the largest 64-bit seconds value
    // appears in full, and the install string escapes backslash, quote and line feed while é stays
    // raw UTF-8.
    const std::vector<Case> cases{
        {"never played",
         {"/games/t4", std::nullopt, 0},
         "{\n  \"install\": \"/games/t4\",\n  \"lastPlayed\": null,\n  \"seconds\": 0\n}"},
        {"played",
         {"/games/t4", 1700000000, 18446744073709551615ull},
         "{\n  \"install\": \"/games/t4\",\n  \"lastPlayed\": 1700000000,\n  \"seconds\": 18446744073709551615\n}"},
        {"escapes and non-ASCII kept as UTF-8",
         {"C:\\Spiele \"T4\"\n/é", 0, 5},
         "{\n  \"install\": \"C:\\\\Spiele \\\"T4\\\"\\n/é\",\n  \"lastPlayed\": 0,\n  \"seconds\": 5\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;  // the per-user folder does not exist yet: saving makes it
        ASSERT_TRUE(save_played(c.record).has_value());
        EXPECT_EQ(read_file(play_json_path()), c.text);
        // Loading with the same install must give back an equal record, so the written form reads
        // back without loss, null lastPlayed and the largest seconds value included.
        EXPECT_EQ(load_played(c.record.install), c.record);
        int entries = 0;
        // Counting is exact only because each case starts in a fresh Sandbox whose data folder
        // holds nothing else.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(box.data_dir())) ++entries;
        EXPECT_EQ(entries, 1) << "no temporary file is left beside it";
    }
}

TEST(PlayedFile, AFailedWriteIsAnsweredAndChangesNothing) {
    Sandbox box;
    // A first good save gives a known play.json whose bytes the failed save must leave alone.
    ASSERT_TRUE(save_played({"/games/t4", 10, 20}).has_value());
    const std::string before = read_file(play_json_path());
    // A state file inside play.json itself: the new play.json's folder can never be made.
    ScopedEnv moved("QOR_LAUNCHER_STATE", (box.data_dir() / "play.json" / "launcher.json").string());
    // The save now aims under the existing play.json file, so making its folder fails; the error
    // must carry the system's code in the "(os error N)" form.
    auto written = save_played({"/games/t4", 11, 21});
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
    // The old path is spelled out here because play_json_path now follows the moved state
    // variable.
    EXPECT_EQ(read_file(box.data_dir() / "play.json"), before);
}

TEST(PlayedFile, AnythingButTheInstallsRecordReadsAsFresh) {
    const std::string install = "/games/t4";
    // The fresh record: the asked-for install, no lastPlayed, zero seconds; every refused case
    // must load as exactly this.
    const Played fresh{install, std::nullopt, 0};
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;  // makes what stands at play.json
        Played expected;
    };
    // Turns text into a maker that writes that text at the given path.
    auto text = [](std::string content) { return [content](const fs::path& p) { write_file(p, content); }; };
    // Accepted: lastPlayed missing or null, unknown keys, the three-element array form. Read as
    // fresh: any other install, compared byte for byte so letter case and a trailing slash count,
    // missing seconds, a repeated key, negative seconds, invalid UTF-8, text after the value, an
    // empty file, a folder, a pipe, a link loop, and a file padded with 2 MiB (2 << 20 bytes) of
    // text.
    const std::vector<Case> cases{
        {"missing", [](const fs::path&) {}, fresh},
        {"the install's record", text(R"({"install":"/games/t4","lastPlayed":7,"seconds":9})"), {install, 7, 9}},
        {"lastPlayed missing", text(R"({"seconds":9,"install":"/games/t4"})"), {install, std::nullopt, 9}},
        {"lastPlayed null",
         text(R"({"install":"/games/t4","lastPlayed":null,"seconds":9})"),
         {install, std::nullopt, 9}},
        {"unknown keys ignored", text(R"({"install":"/games/t4","x":[1],"seconds":9})"), {install, std::nullopt, 9}},
        {"array form", text(R"(["/games/t4",7,9])"), {install, 7, 9}},
        {"another install", text(R"({"install":"/games/other","lastPlayed":7,"seconds":9})"), fresh},
        {"letter case counts", text(R"({"install":"/Games/t4","lastPlayed":7,"seconds":9})"), fresh},
        {"trailing separator counts", text(R"({"install":"/games/t4/","lastPlayed":7,"seconds":9})"), fresh},
        {"seconds missing", text(R"({"install":"/games/t4","lastPlayed":7})"), fresh},
        {"duplicate key", text(R"({"install":"/games/t4","seconds":1,"seconds":9})"), fresh},
        {"negative seconds", text(R"({"install":"/games/t4","seconds":-1})"), fresh},
        {"not UTF-8", text("{\"install\":\"/games/t4\",\"x\":\"\xff\",\"seconds\":9}"), fresh},
        {"trailing text", text(R"({"install":"/games/t4","seconds":9} x)"), fresh},
        {"empty", text(""), fresh},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, fresh},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fresh},
        {"a link loop", [](const fs::path& p) { fs::create_symlink(p, p); }, fresh},
        {"a huge file", text(R"({"install":"/games/t4","seconds":9,"pad":")" + std::string(2 << 20, 'x') + "\"}"),
         fresh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // The data folder is made first so each maker can put its thing directly at play.json.
        fs::create_directories(box.data_dir());
        c.make(play_json_path());
        // Every case, the named pipe and the link loop included, must report blocked as false
        // besides giving the expected record.
        auto loaded = run_unblocking(play_json_path(), [&] { return load_played(install); });
        EXPECT_FALSE(loaded.blocked);
        EXPECT_EQ(loaded.result, c.expected);
    }
}

// Sets a file's last-write time in 100 ns units since 1601.
void set_write_time(const fs::path& path, std::uint64_t time_100ns) {
    // Moves the count from the 1601 origin to the Unix epoch that utimes works in.
    const std::uint64_t unix_100ns = time_100ns - 116444736000000000ull;
    // Both entries, access and modification time, get the same value. For a Unix count of 25 units
    // the seconds are 25 / 10000000 = 0 and the microseconds 25 % 10000000 / 10 = 2, so anything
    // below a microsecond is dropped.
    timeval times[2];
    for (auto& t : times) {
        t.tv_sec = static_cast<time_t>(unix_100ns / 10000000);
        t.tv_usec = static_cast<suseconds_t>(unix_100ns % 10000000 / 10);
    }
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(GameLog, IsTheNewestQorLogWrittenSinceTheStart) {
    constexpr std::uint64_t start = 133000000000000000ull;  // a moment in 2022
    struct Log {
        std::string name;
        std::int64_t offset;  // from the start, in 100 ns units
    };
    struct Case {
        std::string name;
        std::string game_ini;  // none written when empty
        std::string folder;  // where the logs go, relative to the install
        std::vector<Log> logs;
        std::string expected;  // a file name, or "" for none
    };
    // With no game.ini, logs are sought in install/logs. A log written exactly at the start counts
    // and one a step earlier does not; only names beginning with lowercase qor_ qualify, whatever
    // their extension; and a QOR_LOG_DIR replaces the logs folder rather than adding to it.
    const std::vector<Case> cases{
        {"no logs folder", "", "logs", {}, ""},
        {"the newest", "", "logs", {{"qor_a.log", 10}, {"qor_b.log", 30}, {"qor_c.log", 20}}, "qor_b.log"},
        {"written at the start counts", "", "logs", {{"qor_a.log", 0}}, "qor_a.log"},
        {"older than the start", "", "logs", {{"qor_a.log", -1}}, ""},
        {"prefix is case-sensitive", "", "logs", {{"QOR_new.log", 50}, {"qor_old.log", 5}}, "qor_old.log"},
        {"any extension, other names not", "", "logs", {{"qor_x.txt", 5}, {"build_last.log", 90}}, "qor_x.txt"},
        {"QOR_LOG_DIR relative to work/build",
         "QOR_LOG_DIR=../../gamelogs\n",
         "gamelogs",
         {{"qor_a.log", 1}},
         "qor_a.log"},
        {"QOR_LOG_DIR set, logs folder not used", "QOR_LOG_DIR=../../gamelogs\n", "logs", {{"qor_a.log", 1}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir install;
        // game.ini goes in work/build, the folder a relative QOR_LOG_DIR is resolved from:
        // ../../gamelogs from install/work/build is install/gamelogs.
        if (!c.game_ini.empty()) write_file(install / "work/build/game.ini", c.game_ini);
        for (const auto& log : c.logs) {
            write_file(install / c.folder / log.name, "log");
            // Each offset step is multiplied by 10, one microsecond, the finest step utimes keeps;
            // so an offset of -1 sets the time 10 units before start and is not rounded back onto
            // it.
            set_write_time(install / c.folder / log.name, start + log.offset * 10);
        }
        auto found = play::game_log_since(install.path(), start);
        EXPECT_EQ(found ? found->filename().string() : "", c.expected);
        if (found) {
            // equivalent compares the folders as files, so a found path spelled through
            // work/build/../../gamelogs still matches install/gamelogs.
            EXPECT_TRUE(fs::equivalent(found->parent_path(), install / c.folder));
        }
    }
}

TEST(GameLog, EqualTimesGoToTheOneListedLater) {
    TempDir install;
    const fs::path logs = install / "logs";
    // All three get the same write time, so only listing order can decide.
    for (const char* name : {"qor_1.log", "qor_2.log", "qor_3.log"}) {
        write_file(logs / name, "log");
        set_write_time(logs / name, 133000000000000000ull);
    }
    fs::path last_listed;
    // The tie goes to the last entry in directory_iterator order, which need not be name order, so
    // the test reads that order itself.
    for (const auto& entry : fs::directory_iterator(logs)) last_listed = entry.path();
    // A start of 0 lets every log count.
    EXPECT_EQ(play::game_log_since(install.path(), 0), last_listed);
}

TEST(GameLog, AnAbsoluteLogFolderIsTakenAsItIs) {
    TempDir install, elsewhere;
    // The value carries a space on each side and a CR LF ending, which must be trimmed before the
    // absolute path is used unchanged.
    write_file(install / "work/build/game.ini", "QOR_LOG_DIR= " + elsewhere.path().string() + " \r\n");
    write_file(elsewhere / "qor_game.log", "log");
    EXPECT_EQ(play::game_log_since(install.path(), 0), elsewhere / "qor_game.log");
}

}  // namespace
}  // namespace qor::testing
