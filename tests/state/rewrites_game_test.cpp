// Commands that read a file, change it and write it back, through the real
// dispatcher: what stands at the file's name and can't be read is answered
// and left as it was, never replaced by what was made without it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// An install holding the fake game, a key folder, and the per-user folder.
struct Scene {
    Sandbox box;
    // The install and key folders both lie inside the sandbox.
    fs::path install = box / "install";
    fs::path keys = box / "keys";

    Scene() {
        // The fake game is placed, and a key folder with prod.keys exists for set_dlc_keys. The
        // per-user folder exists before any command runs.
        place_game(install);
        write_file(keys / "prod.keys", "keys");
        fs::create_directories(box.data_dir());
    }
};

// One command that reads one file, changes it and writes it back.
struct Rewriter {
    std::string name;
    std::string command;
    // Where the rewritten file lies in a given scene.
    std::function<fs::path(const Scene&)> file;
    std::function<Json(const Scene&)> args;
    // An ordinary content of the file, "é" standing where a player's name
    // or folder may be written in another encoding.
    std::function<std::string(const Scene&)> text;
    // The file kinds built past this size are made one byte larger than it.
    std::uint64_t limit;  // the largest file it reads
    bool decodes_text = false;  // reads the file as UTF-8 text, not as bytes
    bool parses_json = false;
    bool reads_record = false;  // takes a record out of the JSON
    // Keeps a file that holds no record beside the one it writes (tested
    // with the command), rather than refusing it.
    bool keeps_what_holds_no_record = false;
    // Its answer when the Part has it pass over a file it can't read; none:
    // the reason is answered as an error.
    std::function<std::optional<std::string>(const Scene&)> passing_over = [](const Scene&) { return std::nullopt; };
    // When this is empty, the answer ends the command's work.
    std::string awaited_event{};  // what ends its work after the answer
};

// What stands at the file's name and cannot be read whole.
struct Unreadable {
    std::string name;
    // Makes it; false when it cannot be made by this user.
    std::function<bool(const fs::path& file, const std::string& text, std::uint64_t limit)> make;
    // The expected error text, which the test prefixes with "err ".
    std::function<std::string(const fs::path& file)> reason;
    bool bad_text = false;  // only for what decodes text
    bool bad_json = false;  // only for what parses JSON
    bool bad_record = false;  // only for what takes a record out of it
};

std::string with_latin1(std::string text) {
    // Only the first UTF-8 é (C3 A9) is replaced, by the single byte E9, which is not valid UTF-8.
    // Every ordinary text below holds an é.
    const auto at = text.find("\xC3\xA9");
    if (at != std::string::npos) text.replace(at, 2, "\xE9");
    return text;
}

bool write_and_keep(const fs::path& file, const std::string& bytes) {
    write_file(file, bytes);
    // The result is false when no regular file stands there afterwards.
    return fs::is_regular_file(file);
}

// A file of one byte past the limit, without the bytes on disk.
bool sparse_past(const fs::path& file, std::uint64_t limit) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // For example, a limit of 65536 gives a file of 65537 bytes that occupies no data blocks.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(limit + 1)) == 0;
    ::close(fd);
    return sized;
}

// A refusal as the reader gives it: the file's name, then the reason.
std::string named(const fs::path& file, std::string_view reason) { return file.string() + ": " + std::string(reason); }

const std::vector<Unreadable>& unreadables() {
    // The list is built once. Each kind turns an ordinary text into something at the file's name
    // that a reader must refuse; a kind whose make returns false is skipped for this user.
    static const std::vector<Unreadable> kinds{
        {"a byte that is not UTF-8",
         [](const fs::path& f, const std::string& text, std::uint64_t) { return write_and_keep(f, with_latin1(text)); },
         [](const fs::path& f) { return named(f, "Invalid or incomplete multibyte or wide character (os error 84)"); },
         true},
        {"cut short before its last brace",
         [](const fs::path& f, const std::string& text, std::uint64_t) {
             // Dropping the last character, the closing brace, leaves JSON that ends early.
             return write_and_keep(f, text.substr(0, text.size() - 1));
         },
         [](const fs::path& f) {
             // The offset equals the size of the cut file; the test asks for this after the
             // command, and the file is expected to be unchanged by then.
             return f.string() + ": EOF while parsing an object at offset " + std::to_string(fs::file_size(f));
         },
         false, true},
        {"JSON that holds no record",
         [](const fs::path& f, const std::string&, std::uint64_t) { return write_and_keep(f, R"({"install":"/x"})"); },
         [](const fs::path& f) { return f.string() + ": missing field `mode`"; }, false, false, true},
        {"a folder", [](const fs::path& f, const std::string&, std::uint64_t) { return fs::create_directory(f); },
         [](const fs::path& f) { return named(f, "Is a directory (os error 21)"); }},
        {"a named pipe",
         [](const fs::path& f, const std::string&, std::uint64_t) { return make_special(f, Special::Pipe); },
         [](const fs::path& f) { return f.string() + " is not a regular file"; }},
        {"a device",
         [](const fs::path& f, const std::string&, std::uint64_t) {
             // Only root may make a device, so for other users this kind is skipped.
             return ::geteuid() == 0 && make_special(f, Special::Device);
         },
         [](const fs::path& f) { return f.string() + " is not a regular file"; }},
        {"a link loop",
         [](const fs::path& f, const std::string&, std::uint64_t) {
             // The link points at its own name, so resolving it never ends.
             fs::create_symlink(f.filename(), f);
             return true;
         },
         [](const fs::path& f) { return named(f, "Too many levels of symbolic links (os error 40)"); }},
        {"a link that leads nowhere",
         [](const fs::path& f, const std::string&, std::uint64_t) {
             // The "unplugged" folder is never made, so the link has no target.
             fs::create_symlink(f.parent_path() / "unplugged" / "file", f);
             return true;
         },
         [](const fs::path& f) { return named(f, "No such file or directory (os error 2)"); }},
        {"a file this user may not read",
         [](const fs::path& f, const std::string& text, std::uint64_t) {
             // Root can read the file despite its permissions, so root skips this kind.
             if (::geteuid() == 0 || !write_and_keep(f, text)) return false;
             fs::permissions(f, fs::perms::none);
             return true;
         },
         [](const fs::path& f) { return named(f, "Permission denied (os error 13)"); }},
        {"a file over the size read",
         [](const fs::path& f, const std::string&, std::uint64_t limit) { return sparse_past(f, limit); },
         [](const fs::path& f) { return named(f, "File too large (os error 27)"); }},
    };
    return kinds;
}

// What identifies the entry at `path` and its bytes: a replacement shows
// as another inode, a change as other bytes.
std::string snapshot(const fs::path& path) {
    // lstat describes a link itself, not where it leads, so a link replaced by a file shows up.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::string shot = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                       std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec);
    if (S_ISLNK(info.st_mode)) shot += " -> " + fs::read_symlink(path).string();
    // Contents are read only below 1 MiB and only if readable. Sparse files past the limit and
    // files with no permission are compared by their metadata alone.
    if (S_ISREG(info.st_mode) && info.st_size < (1 << 20) && ::access(path.c_str(), R_OK) == 0)
        shot += " " + read_file(path);
    return shot;
}

std::string launcher_record(const Scene& scene) {
    // A full record, with é in a path and mod B switched off, like the one set_mod_enabled and
    // locate_installed_game read.
    State state = state::blank_state();
    state.install = scene.install.string();
    state.mode = "files";
    state.saves = "install";
    state.onPlay = "keep";
    state.paths["base"] = "/dumps/café.nsp";
    state.disabledMods = {"B"};
    return state::state_file_text(state);
}

Json install_and(const Scene& scene, Json more) {
    more["install"] = scene.install.string();
    return more;
}

const std::vector<Rewriter>& rewriters() {
    // The limit is shared by the commands that read small files.
    constexpr std::uint64_t kSmallFile = platform::kSmallFileLimit;
    const auto launcher_json = [](const Scene& scene) { return scene.box.launcher_json(); };
    const auto settings_ini = [](const Scene& scene) { return scene.install / "settings.ini"; };
    const auto config_toml = [](const Scene& scene) { return scene.install / "config.toml"; };
    const auto settings_text = [](const Scene&) { return std::string("QOR_THEME=café\nQOR_CHEAT_CRANK=0\n"); };
    const auto config_text = [](const Scene&) {
        return std::string(
            "# Written by the QOR Zarore launcher for this install folder (decision 0050).\n[input]\n"
            "base_nsp = '/dumps/café.nsp'\n[tools]\nkeys_dir = 'old'\n");
    };
    // This makes a passing_over that always gives the same answer text.
    const auto passing_over_with = [](std::string answer) {
        return [answer](const Scene&) { return std::optional<std::string>(answer); };
    };
    // move_install_folder answers with the install path as a JSON string when it passes a file
    // over.
    const auto the_install = [](const Scene& scene) { return std::optional(Json(scene.install.string()).dump()); };
    const auto install_only = [](const Scene& scene) { return install_and(scene, Json::object()); };
    // Built once, like unreadables(), so each rewriter is described in one place.
    static const std::vector<Rewriter> all{
        {.name = "a mod switched off",
         .command = "set_mod_enabled",
         .file = launcher_json,
         .args =
             [](const Scene&) {
                 return Json{{"modName", "A"}, {"enabled", false}};
             },
         .text = launcher_record,
         .limit = kSmallFile,
         .decodes_text = true,
         .parses_json = true,
         .reads_record = true},
        {.name = "an install located",
         .command = "locate_installed_game",
         .file = launcher_json,
         .args =
             [](const Scene& scene) {
                 return Json{{"path", scene.install.string()}};
             },
         .text = launcher_record,
         .limit = kSmallFile,
         .decodes_text = true,
         .parses_json = true,
         .reads_record = true,
         .keeps_what_holds_no_record = true},
        {.name = "a cheat switched on",
         .command = "set_game_cheat",
         .file = settings_ini,
         .args =
             [](const Scene& scene) {
                 return install_and(scene, {{"saves", "install"}, {"key", "QOR_CHEAT_CRANK"}, {"on", true}});
             },
         .text = settings_text,
         .limit = 16 << 20,
         .decodes_text = true},
        {.name = "full screen switched on",
         .command = "set_game_full_screen",
         .file = settings_ini,
         .args =
             [](const Scene& scene) {
                 return install_and(scene, {{"saves", "install"}, {"full", true}});
             },
         .text = settings_text,
         .limit = 16 << 20,
         .decodes_text = true},
        {.name = "a key folder recorded",
         .command = "set_dlc_keys",
         .file = config_toml,
         .args =
             [](const Scene& scene) {
                 return install_and(scene, {{"path", scene.keys.string()}});
             },
         .text = config_text,
         .limit = kSmallFile},
        {.name = "a play's start and end",
         .command = "play",
         .file = [](const Scene& scene) { return scene.box.data_dir() / "play.json"; },
         .args =
             [](const Scene& scene) {
                 return install_and(scene, {{"onPlay", "keep"}});
             },
         .text =
             [](const Scene& scene) {
                 return Json{{"install", scene.install.string()}, {"lastPlayed", 5}, {"seconds", 60}, {"note", "é"}}
                     .dump();
             },
         .limit = 64 << 10,
         .decodes_text = true,
         .parses_json = true,
         .reads_record = true,
         .passing_over = passing_over_with("null"),
         .awaited_event = "played"},
        {.name = "saves moved: game.ini",
         .command = "move_saves",
         .file = [](const Scene& scene) { return scene.install / "work" / "build" / "game.ini"; },
         .args =
             [](const Scene& scene) {
                 return install_and(scene, {{"to", "appdata"}});
             },
         .text = [](const Scene&) { return std::string("QOR_SAVE=../../save\nQOR_LOG_DIR=/home/josé/logs\n"); },
         .limit = kSmallFile,
         .decodes_text = true,
         .passing_over = passing_over_with("null")},
        {.name = "install folder's paths respelled: launcher.json",
         .command = "move_install_folder",
         .file = launcher_json,
         .args = install_only,
         .text = launcher_record,
         .limit = kSmallFile,
         .decodes_text = true,
         .parses_json = true,
         .passing_over = the_install},
        {.name = "install folder's paths respelled: config.toml",
         .command = "move_install_folder",
         .file = config_toml,
         .args = install_only,
         .text = config_text,
         .limit = kSmallFile,
         .decodes_text = true,
         .passing_over = the_install},
    };
    return all;
}

bool applies(const Unreadable& kind, const Rewriter& rewriter) {
    // A text, JSON or record kind needs a rewriter that reads that far. For example, set_dlc_keys
    // gets only the kinds that need no decoding, from the folder to the oversized file.
    // locate_installed_game gets none of the three, since it keeps such files.
    const bool holds_no_record = kind.bad_text || kind.bad_json || kind.bad_record;
    if (holds_no_record && rewriter.keeps_what_holds_no_record) return false;
    return (!kind.bad_text || rewriter.decodes_text) && (!kind.bad_json || rewriter.parses_json) &&
           (!kind.bad_record || rewriter.reads_record);
}

TEST(Rewrites, WhatCannotBeReadIsAnsweredAndLeftAsItWas) {
    for (const auto& rewriter : rewriters()) {
        for (const auto& kind : unreadables()) {
            if (!applies(kind, rewriter)) continue;
            SCOPED_TRACE(rewriter.name + ": " + kind.name);
            // A fresh scene for each pair, so no case sees what another left behind.
            Scene scene;
            const fs::path file = rewriter.file(scene);
            // game.ini and play.json lie in folders the scene does not make.
            fs::create_directories(file.parent_path());
            if (!kind.make(file, rewriter.text(scene), rewriter.limit)) {
                std::cout << "[ skipped  ] " << rewriter.name << ": " << kind.name << " (not for this user)\n";
                continue;
            }
            // The entry is taken before the command runs, to be compared after.
            const std::string before = snapshot(file);

            RecordingHost host;
            // The command runs with the file's path handed to run_unblocking, and blocked must
            // stay false. A read that waits, as on a named pipe with no writer, fails here.
            const auto answer = run_unblocking(file, [&] {
                return answer_text(invoke_and_wait(host, std::make_shared<Running>(), rewriter.command,
                                                   rewriter.args(scene).dump(), kPatience));
            });
            EXPECT_FALSE(answer.blocked);
            if (!rewriter.awaited_event.empty()) {
                // For play, the test waits for the event that ends its work, so anything written
                // late is in place before the comparison below.
                EXPECT_TRUE(wait_for_events(host, rewriter.awaited_event, 1));
            }
            const auto passed_over = rewriter.passing_over(scene);
            // A rewriter that passes the file over answers as passing_over gives; any other
            // answers the kind's reason as an error.
            EXPECT_EQ(answer.result, passed_over ? *passed_over : "err " + kind.reason(file));
            // Whatever the answer, the entry must be the same inode, with the same mode, size,
            // time and bytes as before.
            EXPECT_EQ(snapshot(file), before);
        }
    }
}

}  // namespace
}  // namespace qor::testing
