// Moving the saves between the install and the per-user folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "state_test_support.h"

namespace qor::testing {
namespace {

// Fixture for one move test: a fresh sandbox, its install folder and the game.ini under work/build
// that the move rewrites. The members are initialized in the order they are declared, so `box`
// must stay above `install`, and `install` above `ini`, or they would be built from members not
// yet constructed.
struct SavesMove {
    Sandbox box;
    fs::path install = box / "install";
    fs::path ini = install / "work" / "build" / "game.ini";

    // Sends move_saves through the in-process dispatcher with {"install", "to"} and returns the
    // answer text. The tests treat "null" as success and an "err ..." string as a refusal.
    std::string move(const std::string& to) {
        return answer_text(invoke("move_saves", R"({"install":")" + install.string() + R"(","to":")" + to + R"("})"));
    }
    // Maps "install" to the install and every other word to the sandbox's per-user folder. An
    // unknown place name passed to `move` still goes to the dispatcher unchanged; only the tests'
    // own lookups fold it into the per-user folder.
    fs::path place(const std::string& where) const { return where == "install" ? install : box.data_dir(); }
};

// The refusal expected when only the target holds saves and game.ini does not name it, so nothing
// is said about the source.
std::string already_there(const fs::path& place) {
    return "err There are already saves in " + place.string() + ". Move or delete them first.";
}

// The refusal with saves at both places: `used` is the place game.ini
// names, none when it names neither.
std::string saves_in_both(const fs::path& target, const fs::path& source, const std::optional<fs::path>& used) {
    // The opening sentence is shared by both endings. Example: target /d, source /i gives "err
    // There are already saves in /d, and there are saves in /i too. ".
    const std::string both =
        "err There are already saves in " + target.string() + ", and there are saves in " + source.string() + " too. ";
    // A missing `used` means the game's game.ini names neither place (for example, it could not be
    // read as text), so the player is told to sort both places out.
    if (!used)
        return both +
               "The game's game.ini names neither place: keep the ones you want, and move the others out or "
               "delete them before you try again.";
    // `other` is whichever place the game does not use. A `used` equal to the source gives the
    // target, and a `used` equal to the target gives the source.
    const fs::path& other = *used == target ? source : target;
    return both + "The game uses those in " + used->string() + ": keep them, and move the others out of " +
           other.string() + " or delete them before you try again.";
}

// Moves in both directions, once with saves and settings at the source and once with nothing
// there. In both runs the target must end up holding a save folder and game.ini must name it.
TEST(MoveSaves, BothWaysWithAndWithoutSources) {
    struct Case {
        std::string name;
        std::string to;
        bool with_sources;
    };
    for (const auto& c : std::vector<Case>{{"to appdata", "appdata", true},
                                           {"to install", "install", true},
                                           {"to appdata, nothing to move", "appdata", false},
                                           {"to install, nothing to move", "install", false}}) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        // The source is the place opposite `to`. For example, to "install" moves from the per-user
        // folder.
        const fs::path from = m.place(c.to == "install" ? "appdata" : "install");
        const fs::path to = m.place(c.to);
        if (c.with_sources) {
            write_file(from / "save" / "slot1.sav", "slot one");
            write_file(from / "save" / "backup" / "slot1.bak", "backup");
            write_file(from / "settings.ini", "QOR_THEME=derira\n");
        }
        // game.ini is written with CRLF line ends, a comment, lines that are not about saves, and
        // no final newline. The expected text at the end of the test pins that the rewrite turns
        // it into LF lines ending in a newline, keeps the other lines in place, and replaces only
        // the QOR_SAVE and QOR_SETTINGS_FILE values.
        write_file(m.ini, "# game\r\nQOR_EXEFS=../exefs\r\nQOR_SAVE=old\r\nQOR_SETTINGS_FILE=old.ini\r\nQOR_MOUSE=1");

        EXPECT_EQ(m.move(c.to), "null");
        // Even with nothing to move, the target gets a save folder (empty, as checked below) and
        // the source keeps none.
        EXPECT_TRUE(fs::is_directory(to / "save"));
        EXPECT_FALSE(fs::exists(from / "save"));
        EXPECT_FALSE(fs::exists(from / "settings.ini"));
        if (c.with_sources) {
            EXPECT_EQ(read_file(to / "save" / "slot1.sav"), "slot one");
            EXPECT_EQ(read_file(to / "save" / "backup" / "slot1.bak"), "backup");
            EXPECT_EQ(read_file(to / "settings.ini"), "QOR_THEME=derira\n");
        } else {
            EXPECT_TRUE(fs::is_empty(to / "save"));
            EXPECT_FALSE(fs::exists(to / "settings.ini"));
        }
        // For the install, game.ini gets paths relative to its own folder: two levels up from
        // work/build is the install itself. For the per-user folder it gets absolute paths.
        const std::string save = c.to == "install" ? "../../save" : (to / "save").string();
        const std::string settings = c.to == "install" ? "../../settings.ini" : (to / "settings.ini").string();
        EXPECT_EQ(read_file(m.ini), "# game\nQOR_EXEFS=../exefs\nQOR_SAVE=" + save + "\nQOR_SETTINGS_FILE=" + settings +
                                        "\nQOR_MOUSE=1\n");
    }
}

// A path that has the name of a save item but the other kind is left where it is, and the move
// still succeeds. The two cases are a file named save and a folder named settings.ini.
TEST(MoveSaves, WhatWasNotMovedStays) {
    struct Case {
        std::string name;
        std::string stray;  // below the install: a file or a folder's file of the other kind
    };
    for (const auto& c :
         std::vector<Case>{{"a file named save", "save"}, {"a folder named settings.ini", "settings.ini/notes.txt"}}) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        // The stray "settings.ini/notes.txt" makes settings.ini a folder holding a file. Reading
        // the file back afterwards shows the folder was neither moved nor removed.
        write_file(m.install / c.stray, "the player's");
        EXPECT_EQ(m.move("appdata"), "null");
        EXPECT_EQ(read_file(m.install / c.stray), "the player's");
    }
}

// Each case pins one way a game.ini is handled while saves move from the per-user folder to the
// install. In each case the move succeeds and the saves arrive whatever game.ini holds.
TEST(MoveSaves, GameIniLinesAndItsAbsence) {
    struct Case {
        std::string name;
        std::optional<std::string> ini;
        std::optional<std::string> expected;
    };
    // QOR_SAVEX must not be taken for QOR_SAVE: only the exact key is rewritten, and no QOR_SAVE
    // line is added where none was. A missing game.ini is not created. Bytes that are not UTF-8
    // and an empty file come back unchanged.
    const std::vector<Case> cases{
        {"no QOR_SAVE line gets none", "QOR_SETTINGS_FILE=x\nQOR_SAVEX=y\n",
         "QOR_SETTINGS_FILE=../../settings.ini\nQOR_SAVEX=y\n"},
        {"missing game.ini is passed over", std::nullopt, std::nullopt},
        {"invalid UTF-8 is left alone", "QOR_SAVE=\xFF\n", "QOR_SAVE=\xFF\n"},
        {"empty file stays empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.box.data_dir() / "save" / "a.sav", "a");
        if (c.ini) write_file(m.ini, *c.ini);
        EXPECT_EQ(m.move("install"), "null");
        EXPECT_EQ(read_file(m.install / "save" / "a.sav"), "a");
        EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
        // A case with no expected text is the one where game.ini was never written, so it must
        // still be absent after the move.
        if (c.expected) {
            EXPECT_EQ(read_file(m.ini), *c.expected);
        } else {
            EXPECT_FALSE(fs::exists(m.ini));
        }
    }
}

// Each refusal must leave the install's saves and game.ini exactly as they were. Place names are
// matched by case, so "AppData" is unknown. Anything at the target counts as saves there: a save,
// the settings file, or even an empty folder below the save folder.
TEST(MoveSaves, RefusalsChangeNothing) {
    struct Case {
        std::string name;
        std::string to;
        std::vector<std::string> target_files;  // relative to the per-user folder
        std::string expected;
    };
    const std::vector<Case> cases{
        {"place in another case", "AppData", {}, "err unknown place"},
        {"unknown place", "cloud", {}, "err unknown place"},
        {"saves at the target", "appdata", {"save/other.sav"}, "<already>"},
        {"settings at the target", "appdata", {"settings.ini"}, "<already>"},
        {"an empty folder inside the target's saves", "appdata", {"save/empty/"}, "<already>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.install / "save" / "mine.sav", "mine");
        write_file(m.ini, "QOR_SAVE=../../save\n");
        for (const auto& f : c.target_files) {
            // A trailing slash in a case's path marks a folder to create rather than a file to
            // write.
            if (f.ends_with('/')) fs::create_directories(m.box.data_dir() / f);
            else write_file(m.box.data_dir() / f, "theirs");
        }
        // "<already>" stands for the saves-in-both refusal. game.ini names ../../save, so the
        // install is the place in use.
        const std::string expected =
            c.expected == "<already>" ? saves_in_both(m.box.data_dir(), m.install, m.install) : c.expected;
        EXPECT_EQ(m.move(c.to), expected);
        EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    }
    // Saves at the target alone, which game.ini doesn't name: nothing to say of the source.
    SavesMove m;
    // game.ini names the install's save folder, but the install has no saves. Only the target
    // holds any, so the shorter refusal is given and the target's file survives.
    write_file(m.ini, "QOR_SAVE=../../save\n");
    write_file(m.box.data_dir() / "save" / "theirs.sav", "theirs");
    EXPECT_EQ(m.move("appdata"), already_there(m.box.data_dir()));
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "theirs.sav"), "theirs");
}

// A save folder that exists at the target but is empty is not counted as saves, so the copy goes
// into it.
TEST(MoveSaves, EmptyTargetFolderReceivesTheCopy) {
    SavesMove m;
    write_file(m.install / "save" / "mine.sav", "mine");
    fs::create_directories(m.box.data_dir() / "save");
    EXPECT_EQ(m.move("appdata"), "null");
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "mine.sav"), "mine");
}

// When the copy cannot be made, the answer carries the system's message and error number. The
// install's saves, its settings and game.ini must all stay as they were.
TEST(MoveSaves, FailedCopyLeavesTheSource) {
    struct Case {
        std::string name;
        std::function<void(const SavesMove&)> block;  // makes the copy fail
        std::string expected;
    };
    // The first case blocks the whole copy: the per-user folder is a file, so nothing can be made
    // below it. The second lets the save folder through but blocks settings.ini, so the error
    // names that file instead.
    const std::vector<Case> cases{
        {"per-user folder is a file", [](const SavesMove& m) { write_file(m.box.data_dir(), "in the way"); },
         "err copying the saves: Not a directory (os error 20)"},
        {"settings.ini target is a folder",
         [](const SavesMove& m) { fs::create_directories(m.box.data_dir() / "settings.ini" / "x"); },
         "err copying settings.ini: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.install / "save" / "mine.sav", "mine");
        write_file(m.install / "settings.ini", "mine");
        write_file(m.ini, "QOR_SAVE=../../save\n");
        c.block(m);
        EXPECT_EQ(m.move("appdata"), c.expected);
        EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
        EXPECT_EQ(read_file(m.install / "settings.ini"), "mine");
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    }
}

// A link to a file among the saves arrives at the target as a plain file holding the linked bytes.
// A dangling link already sitting where settings.ini goes is replaced rather than written through,
// and the move still succeeds, so such a link is not counted as saves already at the target.
TEST(MoveSaves, LinksToFilesAreCopiedAndNothingIsWrittenThroughALinkAtTheTarget) {
    SavesMove m;
    const fs::path save = m.install / "save";
    write_file(save / "slot1.sav", "slot one");
    write_file(m.box / "elsewhere" / "slot2.sav", "slot two");
    fs::create_symlink(m.box / "elsewhere" / "slot2.sav", save / "slot2.sav");
    write_file(m.install / "settings.ini", "QOR_THEME=derira\n");
    // A dangling link where the settings go names a place outside the folder.
    fs::create_directories(m.box.data_dir());
    fs::create_symlink(m.box / "outside.ini", m.box.data_dir() / "settings.ini");

    EXPECT_EQ(m.move("appdata"), "null");
    const fs::path to = m.box.data_dir();
    EXPECT_EQ(read_file(to / "save" / "slot1.sav"), "slot one");
    EXPECT_FALSE(fs::is_symlink(to / "save" / "slot2.sav"));
    EXPECT_EQ(read_file(to / "save" / "slot2.sav"), "slot two");
    EXPECT_FALSE(fs::is_symlink(to / "settings.ini"));
    EXPECT_EQ(read_file(to / "settings.ini"), "QOR_THEME=derira\n");
    // The file the dangling link named must never come to exist: proof that nothing was written
    // through the link.
    EXPECT_FALSE(fs::exists(m.box / "outside.ini"));
    // Removing the source removed only the link, not the file it pointed to.
    EXPECT_EQ(read_file(m.box / "elsewhere" / "slot2.sav"), "slot two");
}

// Twenty small saves and one large one, slot13.sav at 200000 bytes, with a per-process file-size
// cap of 65536 bytes that only the large copy exceeds. The answer names the file that failed.
// Every copy already made is taken back, so the target keeps neither a save folder nor settings.
TEST(MoveSaves, ACopyThatFailsPartWayTakesItsCopiesBackAndNamesTheFile) {
    SavesMove m;
    for (int i = 1; i <= 20; ++i) write_file(m.install / "save" / ("slot" + std::to_string(i) + ".sav"), "small");
    write_file(m.install / "save" / "slot13.sav", std::string(200000, 's'));
    write_file(m.install / "settings.ini", "QOR_THEME=derira\n");
    write_file(m.ini, "QOR_SAVE=../../save\n");
    std::string answer;
    {
        // The cap lasts only for this block, so the second move below runs without it.
        FileSizeLimit full_disk(65536);
        answer = m.move("appdata");
    }
    EXPECT_EQ(answer, "err copying the saves: slot13.sav: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "settings.ini"));
    EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
    // The source's large save is still whole: a failed copy never touches the source.
    EXPECT_EQ(read_file(m.install / "save" / "slot13.sav").size(), 200000u);

    // Nothing left behind refuses the next try.
    EXPECT_EQ(m.move("appdata"), "null");
    // The retry has no leftovers to refuse on and moves every save, including the large one and
    // the last small one.
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "slot13.sav").size(), 200000u);
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "slot20.sav"), "small");
    EXPECT_FALSE(fs::exists(m.install / "save"));
}

// The game is started from the install, and the move is asked only once platform::game_running
// reports it. That keeps the refusal from depending on how fast the game starts. The answer is
// captured before the game is stopped, and the checks come after.
TEST(MoveSaves, RefusedWhileTheGameRuns) {
    SavesMove m;
    write_file(m.install / "save" / "mine.sav", "mine");
    const fs::path exe = place_game(m.install, "work/build", "seconds=forever\n");
    RunningGame game(exe);
    ASSERT_TRUE(game.started()) << game.error();
    ASSERT_TRUE(wait_until([] { return platform::game_running(); }, kPatience));
    const std::string answer = m.move("appdata");
    game.stop();
    EXPECT_EQ(answer, "err Close the game first.");
    EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
    EXPECT_FALSE(fs::exists(m.box.data_dir() / "save"));
}

// The regular files below a folder with their contents, links not followed.
std::map<fs::path, std::string> files_below(const fs::path& folder) {
    // Keys are full paths. is_regular_file follows links, so the extra is_symlink test keeps links
    // to files out. The iterator does not descend through links to folders by default.
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink()) files[entry.path()] = read_file(entry.path());
    return files;
}

// Links to folders among the saves are followed during the copy, so the target holds real folders
// with the linked contents. Removing the source removes only the links: every file they reached
// stays where it was, as the before-and-after comparison of `elsewhere` shows.
TEST(MoveSaves, FoldersReachedThroughLinksAreCopiedWhole) {
    struct Case {
        std::string name;
        std::function<void(const SavesMove&)> make;  // the saves below the install
        std::map<std::string, std::string> reads;  // what the game reads below the new save folder
    };
    const std::vector<Case> cases{
        {"a slot that links to a folder",
         [](const SavesMove& m) {
             write_file(m.box / "elsewhere" / "slot" / "a.sav", "a");
             write_file(m.box / "elsewhere" / "slot" / "sub" / "b.sav", "b");
             write_file(m.install / "save" / "plain.sav", "plain");
             fs::create_directory_symlink(m.box / "elsewhere" / "slot", m.install / "save" / "slot");
         },
         {{"plain.sav", "plain"}, {"slot/a.sav", "a"}, {"slot/sub/b.sav", "b"}}},
        {"a link back to the save folder",
         [](const SavesMove& m) {
             write_file(m.install / "save" / "a.sav", "a");
             fs::create_directories(m.install / "save" / "sub");
             // A relative ".." link resolves against sub, so it names the save folder itself. The
             // expected reads require a.sav to be readable one level down through it, at
             // sub/up/a.sav.
             fs::create_directory_symlink("..", m.install / "save" / "sub" / "up");
         },
         {{"a.sav", "a"}, {"sub/up/a.sav", "a"}}},
        {"two slots that link to one folder",
         [](const SavesMove& m) {
             write_file(m.box / "elsewhere" / "shared" / "s.sav", "s");
             fs::create_directories(m.install / "save");
             // Two links to one folder yield two separate copies, first/s.sav and second/s.sav.
             fs::create_directory_symlink(m.box / "elsewhere" / "shared", m.install / "save" / "first");
             fs::create_directory_symlink(m.box / "elsewhere" / "shared", m.install / "save" / "second");
         },
         {{"first/s.sav", "s"}, {"second/s.sav", "s"}}},
        {"a linked folder that links on to another",
         [](const SavesMove& m) {
             write_file(m.box / "elsewhere" / "outer" / "o.sav", "o");
             write_file(m.box / "elsewhere" / "inner" / "i.sav", "i");
             fs::create_directory_symlink(m.box / "elsewhere" / "inner", m.box / "elsewhere" / "outer" / "inner");
             fs::create_directories(m.install / "save");
             fs::create_directory_symlink(m.box / "elsewhere" / "outer", m.install / "save" / "outer");
         },
         {{"outer/o.sav", "o"}, {"outer/inner/i.sav", "i"}}},
        {"the save folder itself is a link",
         [](const SavesMove& m) {
             write_file(m.box / "elsewhere" / "saves" / "a.sav", "a");
             fs::create_directories(m.install);
             // When the save folder itself is a link, its contents are copied and the link is
             // removed. The folder it named keeps its file.
             fs::create_directory_symlink(m.box / "elsewhere" / "saves", m.install / "save");
         },
         {{"a.sav", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        c.make(m);
        // An unrelated file beside the linked folders joins the snapshot, so any removal outside
        // the save folder would show up.
        write_file(m.box / "elsewhere" / "untouched.txt", "the player's");
        const auto elsewhere = files_below(m.box / "elsewhere");
        EXPECT_EQ(m.move("appdata"), "null");
        for (const auto& [file, content] : c.reads)
            EXPECT_EQ(read_file(m.box.data_dir() / "save" / file), content) << file;
        EXPECT_TRUE(gone(m.install / "save"));
        // What the links named stays where it was.
        EXPECT_EQ(files_below(m.box / "elsewhere"), elsewhere);
    }
}

// Anything in the saves that is neither a plain file nor a folder (after following links) refuses
// the whole move, and the answer names its path. Nothing may be copied, removed or rewritten. A
// maker returns false only where the system would not create the item.
TEST(MoveSaves, WhatCannotBeMovedRefusesTheMoveAndNamesIt) {
    struct Case {
        std::string name;
        std::string odd;  // below the install: what can't be moved
        std::function<bool(const fs::path&, const SavesMove&)> make;  // false where this system can't make it
        std::string why;
        bool needs_a_device = false;
    };
    // A named pipe. Opening it to read would wait for a writer, which is why the move is run
    // through run_unblocking below.
    const auto pipe = [](const fs::path& at, const SavesMove&) { return ::mkfifo(at.c_str(), 0600) == 0; };
    const auto device = [](const fs::path& at, const SavesMove&) {
        // A character device node. Making one needs privileges, so the cases that use it are
        // skipped when can_be_made_here says no device can be made.
        return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    };
    // Binding a Unix socket at the path leaves a socket file there after the descriptor is closed.
    // snprintf cuts the path to fit sun_path.
    const auto socket_at = [](const fs::path& at, const SavesMove&) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    };
    // Returns a maker that puts a symlink at the given spot, pointing to `target` taken relative
    // to the sandbox. The target may not exist.
    const auto link_to = [](fs::path target) {
        return [target](const fs::path& at, const SavesMove& m) {
            fs::create_symlink(m.box / target, at);
            return true;
        };
    };
    // The device is made outside the saves and reached through a link inside them. The answer
    // names the link's path, since that is where the move met it.
    const auto device_link = [&](const fs::path& at, const SavesMove& m) {
        return device(m.box / "own-device", m) && link_to("own-device")(at, m);
    };
    // The pipe's parent, save/linked, is made a link to a folder outside. The pipe is reached
    // through that link, and the answer names it by its path below the install.
    const auto pipe_in_linked_folder = [&](const fs::path& at, const SavesMove& m) {
        fs::create_directories(m.box / "elsewhere");
        fs::create_directory_symlink(m.box / "elsewhere", at.parent_path());
        return pipe(m.box / "elsewhere" / "pipe", m);
    };
    const std::string not_a_file = "it is not a file or folder";
    const std::vector<Case> cases{
        {"a pipe among the saves", "save/pipe", pipe, not_a_file},
        {"a device node among the saves", "save/device", device, not_a_file, true},
        {"a socket among the saves", "save/socket", socket_at, not_a_file},
        {"a link to a device node", "save/zeros", device_link, not_a_file, true},
        {"a pipe in a folder a slot links to", "save/linked/pipe", pipe_in_linked_folder, not_a_file},
        {"a link that leads nowhere", "save/gone", link_to("missing"), "it is a link that leads nowhere"},
        {"a link that names itself", "save/self",
         [](const fs::path& at, const SavesMove&) {
             // A link that names itself cannot be resolved. The answer carries the system's own
             // message for it rather than the move's wording.
             fs::create_symlink(at, at);
             return true;
         },
         "Too many levels of symbolic links (os error 40)"},
        {"a pipe as the settings file", "settings.ini", pipe, not_a_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_a_device && !can_be_made_here(Special::Device)) continue;
        SavesMove m;
        write_file(m.install / "save" / "mine.sav", "mine");
        write_file(m.install / "save" / "deeper" / "more.sav", "more");
        write_file(m.ini, "QOR_SAVE=../../save\n");
        const fs::path odd = m.install / c.odd;
        // Only the grandparent is created. For "save/linked/pipe" the parent must stay free for
        // the maker's link. For the others the parent already exists, as the save folder or the
        // install.
        fs::create_directories(odd.parent_path().parent_path());
        if (!c.make(odd, m)) {
            // errno still holds the maker's failure here, because nothing has run between the
            // failed call and this line.
            ADD_FAILURE() << "could not make " << odd << ": " << std::strerror(errno);
            continue;
        }
        // The move runs through run_unblocking, which reports whether it waited on the odd item
        // (as reading a pipe would). The answer is still checked either way.
        const auto moved = run_unblocking(odd, [&] { return m.move("appdata"); });
        EXPECT_FALSE(moved.blocked) << "the move waited on " << odd;
        EXPECT_EQ(moved.result, "err can't move " + odd.string() + ": " + c.why);
        EXPECT_FALSE(gone(odd));
        EXPECT_EQ(read_file(m.install / "save" / "mine.sav"), "mine");
        EXPECT_EQ(read_file(m.install / "save" / "deeper" / "more.sav"), "more");
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=../../save\n");
        // The target is either absent or left empty: no partial copy survives a refusal.
        EXPECT_TRUE(gone(m.box.data_dir()) || fs::is_empty(m.box.data_dir()));
    }
}

// The per-user save folder is an empty link to another folder. The copy goes through the link
// rather than replacing it, so the link remains and the saves land in the folder it names.
TEST(MoveSaves, AnEmptyTargetFolderThatIsALinkStaysOne) {
    SavesMove m;
    write_file(m.install / "save" / "mine.sav", "mine");
    fs::create_directories(m.box / "other-disk" / "saves");
    fs::create_directories(m.box.data_dir());
    fs::create_directory_symlink(m.box / "other-disk" / "saves", m.box.data_dir() / "save");
    EXPECT_EQ(m.move("appdata"), "null");
    EXPECT_TRUE(fs::is_symlink(m.box.data_dir() / "save"));
    EXPECT_EQ(read_file(m.box / "other-disk" / "saves" / "mine.sav"), "mine");
    EXPECT_TRUE(gone(m.install / "save"));
}

// The save files below a place at any depth, links not followed: a copy
// half made anywhere there counts.
std::set<fs::path> save_files_below(const fs::path& place) {
    // The error_code overloads end the walk quietly when a folder vanishes under it. The move runs
    // in another process meanwhile, so that can happen. symlink_status keeps links out of the
    // count.
    std::set<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".sav" && fs::is_regular_file(it->symlink_status(ec)))
            found.insert(it->path().lexically_relative(place));
    return found;
}

std::string move_once_no_game_runs(SavesMove& m, const std::string& to) {
    // Wraps the move in answer_once_no_game_runs, so that a game another test has running does not
    // turn the answer into a refusal.
    return answer_once_no_game_runs([&] { return m.move(to); });
}

// A move run in its own process is killed at random points while it copies. After each kill the
// source must still hold every save, and the same move asked again must finish. The saves are
// moved back and forth, so each round starts from the place the last one left them.
TEST(MoveSaves, AMoveKilledDuringTheCopyLosesNothingAndTheNextOneSucceeds) {
    SavesMove m;
    constexpr int kSaves = 300;
    std::map<fs::path, std::string> saves;
    for (int i = 0; i < kSaves; ++i) {
        // Odd numbers go under backup/, and relative_path drops the empty root from the even ones.
        // Example: i = 3 gives "backup/slot3.sav" with content "save 3" plus 900 's' bytes, since
        // 3 % 7 × 300 = 900.
        const fs::path file = fs::path(i % 2 ? "backup" : "") / ("slot" + std::to_string(i) + ".sav");
        saves[file.relative_path()] = "save " + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 300, 's');
    }
    for (const auto& [file, content] : saves) write_file(m.install / "save" / file, content);
    write_file(m.install / "settings.ini", "QOR_THEME=derira\n");

    const auto holds_every_save = [&](const fs::path& place) {
        for (const auto& [file, content] : saves)
            if (read_file(place / "save" / file) != content) return ::testing::AssertionFailure() << "lost " << file;
        if (read_file(place / "settings.ini") != "QOR_THEME=derira\n")
            return ::testing::AssertionFailure() << "lost settings";
        return ::testing::AssertionSuccess();
    };

    // The seed is traced, so a failing round can be run again with the same kill points.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A kill lands after 1 to 150 save files, at most half of the 300, have appeared at the
    // target.
    std::uniform_int_distribution<int> copied_before_kill(1, kSaves / 2);
    std::string at = "install";
    int kills = 0;
    // Up to 200 rounds. The loop ends early once 20 kills have landed in the copy or any check has
    // failed.
    for (int round = 0; round < 200 && kills < 20 && !::testing::Test::HasFailure(); ++round) {
        const std::string to = at == "install" ? "appdata" : "install";
        const int threshold = copied_before_kill(random);
        // A game another test runs would have the move refused at once.
        wait_until([] { return !platform::game_running(); }, std::chrono::minutes(2));
        platform::ChildSpec spec;
        spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
        spec.args = {"move_saves", R"({"install":")" + m.install.string() + R"(","to":")" + to + R"("})"};
        auto started = platform::spawn_child(spec);
        ASSERT_TRUE(started) << started.error();
        platform::ChildProcess child = *started;
        // Kills and reaps the child if an ASSERT leaves the round early. Setting pid to -1 further
        // down disarms it once the child has been dealt with.
        struct Reaped {
            platform::ChildProcess& child;
            ~Reaped() {
                if (child.pid <= 0) return;
                ::kill(child.pid, SIGKILL);
                platform::wait_child(child);
            }
        } reaped{child};

        // Stopped once the copy is under way: what is found then is what the kill leaves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Polls every 200 µs until enough copies exist at the target, the child has ended, or two
        // minutes pass.
        while (save_files_below(m.place(to)).size() < static_cast<size_t>(threshold) && process_alive(child.pid) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child.pid, SIGSTOP);
        int status = 0;
        // WUNTRACED makes waitpid report the stop. If the child had already exited, this call
        // reaps it and WIFSTOPPED is false.
        ASSERT_EQ(::waitpid(child.pid, &status, WUNTRACED), child.pid);
        // The round counts as a kill in the copy only when the child was stopped while fewer than
        // all 300 save files were at the target.
        const bool in_the_copy = WIFSTOPPED(status) && save_files_below(m.place(to)).size() < saves.size();
        if (WIFSTOPPED(status)) {
            ::kill(child.pid, in_the_copy ? SIGKILL : SIGCONT);
            platform::wait_child(child);
        }
        child.pid = -1;
        if (in_the_copy) {
            ++kills;
            SCOPED_TRACE("kill " + std::to_string(kills) + " after " + std::to_string(threshold) + " copies");
            ASSERT_TRUE(holds_every_save(m.place(at)));
            // Asked again, the same move must finish from what the kill left.
            EXPECT_EQ(move_once_no_game_runs(m, to), "null");
        }
        // Wherever the saves are now, they are whole, and nothing of them is left at the other place.
        if (holds_every_save(m.place(to))) at = to;
        const std::string from = at == "install" ? "appdata" : "install";
        EXPECT_TRUE(holds_every_save(m.place(at)));
        EXPECT_EQ(save_files_below(m.place(at)).size(), saves.size());
        // Not a single save file may be left at the other place.
        EXPECT_TRUE(save_files_below(m.place(from)).empty());
    }
    EXPECT_GE(kills, 20);
}

// ---- A move killed while its source is removed ----

// The regular files below a folder by their paths inside it, with their
// contents, links not followed: the whole tree, to compare.
std::map<fs::path, std::string> tree_below(const fs::path& folder) {
    // Keys are paths relative to `folder`, so trees at different places can be compared directly.
    // Error codes stop the walk rather than throwing when the tree changes under it.
    std::map<fs::path, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->symlink_status(ec))) files[it->path().lexically_relative(folder)] = read_file(*it);
    return files;
}

// The entries of a place's saves: everything below its save folder, and its
// settings file. A removal under way leaves fewer.
size_t saves_entries(const fs::path& place) {
    // The settings file counts as one entry. Every file and folder below save counts as one more.
    // Example: ManySaves(20) written at a place gives 3000 + 20 + 1 = 3021, the same as its
    // entries().
    size_t count = gone(place / "settings.ini") ? 0 : 1;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(place / "save", ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
}

// The names in a place but the install's work folder.
std::set<std::string> names_at(const fs::path& place) {
    // "work" is skipped so the install's build folder does not count. What remains is compared
    // against {"save", "settings.ini"} to catch anything else a move leaves beside the saves.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != "work") names.insert(it->path().filename().string());
    return names;
}

// A move run by qor-invoke in a process of its own; killed and reaped at
// the end of the scope at the latest.
class MoveInAProcess {
public:
    // Spawns qor-invoke with the same arguments SavesMove::move sends. A spawn failure leaves pid
    // unset, so started() is false and error() holds the reason.
    MoveInAProcess(const SavesMove& m, const std::string& to) {
        platform::ChildSpec spec;
        spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
        spec.args = {"move_saves", R"({"install":")" + m.install.string() + R"(","to":")" + to + R"("})"};
        auto started = platform::spawn_child(spec);
        if (started) child_ = *started;
        else error_ = started.error();
    }
    // A move still running or stopped at the end of the scope is killed and reaped, so no child
    // outlives the test.
    ~MoveInAProcess() { end(SIGKILL); }
    MoveInAProcess(const MoveInAProcess&) = delete;
    MoveInAProcess& operator=(const MoveInAProcess&) = delete;

    bool started() const { return child_.pid > 0; }
    const std::string& error() const { return error_; }

    // Stops the move as soon as `reached` holds; false when it ended first.
    bool stop_when(const std::function<bool()>& reached) {
        // Polls `reached` every 200 µs until it holds, the child ends, or kPatience passes. The
        // child is then stopped. A stop reported by waitpid means it was caught alive.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!reached() && process_alive(child_.pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child_.pid, SIGSTOP);
        int status = 0;
        if (::waitpid(child_.pid, &status, WUNTRACED) == child_.pid && WIFSTOPPED(status)) return true;
        child_.pid = -1;  // ended, and reaped by the wait
        return false;
    }
    // Ends a stopped move: SIGKILL kills it, SIGCONT lets it go on to its end.
    void end(int signal) {
        // Does nothing once the child has been reaped by stop_when or by an earlier end, because
        // both set pid to -1.
        if (child_.pid <= 0) return;
        ::kill(child_.pid, signal);
        platform::wait_child(child_);
        child_.pid = -1;
    }

private:
    platform::ChildProcess child_;
    std::string error_;
};

// Saves of hundreds or thousands of files in folders of 150, so that their
// removal lasts long enough to be cut at many points.
struct ManySaves {
    // 150 files per folder, so 20 folders make 3000 files: enough for removing the source to take
    // long enough to be cut.
    static constexpr int kFilesEach = 150;
    int folders;
    std::map<fs::path, std::string> files;  // below the save folder
    std::string settings = "QOR_THEME=derira\n";

    // Each file is slotF/partI.sav and holds "save F/I". For example, folder 2, file 7 holds "save
    // 2/7".
    explicit ManySaves(int folders) : folders(folders) {
        for (int folder = 0; folder < folders; ++folder)
            for (int i = 0; i < kFilesEach; ++i)
                files[fs::path("slot" + std::to_string(folder)) / ("part" + std::to_string(i) + ".sav")] =
                    "save " + std::to_string(folder) + "/" + std::to_string(i);
    }
    void write_at(const fs::path& place) const {
        for (const auto& [file, content] : files) write_file(place / "save" / file, content);
        write_file(place / "settings.ini", settings);
    }
    // Files, plus one entry per folder, plus the settings file: the count saves_entries gives for
    // a whole copy. For 4 folders: 600 + 4 + 1 = 605.
    size_t entries() const { return files.size() + static_cast<size_t>(folders) + 1; }
    // Every save and the settings at the place, and nothing else.
    ::testing::AssertionResult whole_at(const fs::path& place) const {
        // The tree must match exactly, so a stray or missing file fails as well as changed bytes.
        if (tree_below(place / "save") != files) return ::testing::AssertionFailure() << "saves differ at " << place;
        if (read_file(place / "settings.ini") != settings)
            return ::testing::AssertionFailure() << "settings differ at " << place;
        return ::testing::AssertionSuccess();
    }
};

// Runs the move in a process of its own and kills it once no more than
// `most` entries of the source are left, but some; false when it was not
// killed then (the move was let go on to its end).
bool killed_during_removal(const SavesMove& m, const std::string& to, size_t most) {
    // The source is the place opposite `to`. The wait lets any game from another test close first,
    // since a running game makes the move refuse at once.
    const fs::path from = m.place(to == "install" ? "appdata" : "install");
    wait_until([] { return !platform::game_running(); }, std::chrono::minutes(2));
    MoveInAProcess move(m, to);
    EXPECT_TRUE(move.started()) << move.error();
    if (!move.started()) return false;
    // The source is counted only once the copy is in place: before, the
    // counting would slow the copy down.
    const auto placed = [&] {
        std::error_code ec;
        return fs::exists(m.place(to) / "save", ec) && !fs::is_empty(m.place(to) / "save", ec);
    };
    // Stops once the copy is in place and the source has shrunk to `most` entries or fewer. If the
    // move ended first, there is nothing to kill.
    if (!move.stop_when([&] { return placed() && saves_entries(from) <= most; })) return false;
    const size_t left = saves_entries(from);
    // A source already at zero entries means the removal has ended, so such a stop is let go on
    // rather than counted as a kill during the removal.
    const bool in_the_removal = left > 0 && left <= most;
    move.end(in_the_removal ? SIGKILL : SIGCONT);
    return in_the_removal;
}

// Moves 20 folders of saves back and forth. Each round kills the move somewhere in its removal of
// the source. The same move, asked again, must then finish with the saves whole at the target,
// nothing at the source, nothing else beside the saves, and game.ini naming the target.
TEST(MoveSaves, AMoveKilledWhileItsSourceIsRemovedIsFinishedByTheSameMove) {
    SavesMove m;
    const ManySaves saves(20);
    saves.write_at(m.install);
    write_file(m.ini, "QOR_SAVE=../../save\nQOR_SETTINGS_FILE=../../settings.ini\n");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Between 1 and 3020 of the 3021 source entries may be left when the kill lands.
    std::uniform_int_distribution<size_t> left_at_kill(1, saves.entries() - 1);
    std::string at = "install";
    int kills = 0;
    for (int round = 0; round < 100 && kills < 10 && !::testing::Test::HasFailure(); ++round) {
        const std::string to = at == "install" ? "appdata" : "install";
        const size_t left = left_at_kill(random);
        if (killed_during_removal(m, to, left)) {
            ++kills;
            SCOPED_TRACE("kill " + std::to_string(kills) + " near " + std::to_string(left) + " entries left");
            ASSERT_TRUE(saves.whole_at(m.place(to)));
            EXPECT_EQ(move_once_no_game_runs(m, to), "null");
        }
        // After a kill and a retry, or after a move let go to its end, the saves are at `to`, so
        // the next round moves them back.
        at = to;
        const fs::path from = m.place(at == "install" ? "appdata" : "install");
        ASSERT_TRUE(saves.whole_at(m.place(at)));
        EXPECT_EQ(saves_entries(from), 0u);
        // Nothing of the move is left beside the saves.
        EXPECT_EQ(names_at(m.place(at)), (std::set<std::string>{"save", "settings.ini"}));
        EXPECT_TRUE(names_at(from).empty());
        // Example: at the install, game.ini reads QOR_SAVE=../../save; at the per-user folder it
        // holds the absolute paths.
        const std::string save = at == "install" ? "../../save" : (m.place(at) / "save").string();
        const std::string settings = at == "install" ? "../../settings.ini" : (m.place(at) / "settings.ini").string();
        EXPECT_EQ(read_file(m.ini), "QOR_SAVE=" + save + "\nQOR_SETTINGS_FILE=" + settings + "\n");
    }
    EXPECT_GE(kills, 10);
}

// The saves moved from the install to the per-user folder by a move killed
// while it removed them from the install; false when no kill landed there.
bool saves_moved_out_by_a_killed_move(SavesMove& m, const ManySaves& saves) {
    // Writes the saves into the install, then tries up to 20 times to kill a move to the per-user
    // folder once half the entries or fewer are left at the install. When the move ends first, it
    // is moved back and tried again. A refused move back ends the attempts.
    saves.write_at(m.install);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (killed_during_removal(m, "appdata", saves.entries() / 2)) return true;
        if (move_once_no_game_runs(m, "install") != "null") return false;
    }
    return false;
}

// Once a move has been killed in its removal, the per-user folder holds the whole copy and the
// install holds the remnants. Another move may then neither remove nor overwrite anything: it is
// refused. Only the killed move, asked again, finishes.
TEST(MoveSaves, AfterAKillDuringTheRemovalNoOtherMoveRemovesSaves) {
    struct Case {
        std::string name;
        std::function<std::string(SavesMove&)> ask;
        std::function<std::string(SavesMove&)> refusal;
    };
    // A second install in the same sandbox. It gets a save of its own but no game.ini, which is
    // why its refusal names neither place.
    const auto other_install = [](SavesMove& m) { return m.box / "install2"; };
    const std::vector<Case> cases{
        {"the move the other way", [](SavesMove& m) { return move_once_no_game_runs(m, "install"); },
         [](SavesMove& m) { return saves_in_both(m.install, m.box.data_dir(), m.box.data_dir()); }},
        {"another install's move to the same place",
         [&](SavesMove& m) {
             const std::string args = R"({"install":")" + other_install(m).string() + R"(","to":"appdata"})";
             return answer_once_no_game_runs([&] { return answer_text(invoke("move_saves", args)); });
         },
         [&](SavesMove& m) { return saves_in_both(m.box.data_dir(), other_install(m), std::nullopt); }},
    };
    const ManySaves saves(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        write_file(m.ini, "QOR_SAVE=../../save\n");
        ASSERT_TRUE(saves_moved_out_by_a_killed_move(m, saves));
        write_file(other_install(m) / "save" / "other.sav", "other");
        // The install's remnants are recorded, so the refused move can be shown to have left them
        // exactly as they were.
        const auto rest = tree_below(m.install);

        EXPECT_EQ(c.ask(m), c.refusal(m));
        EXPECT_TRUE(saves.whole_at(m.box.data_dir()));
        EXPECT_EQ(tree_below(m.install), rest);
        EXPECT_EQ(tree_below(other_install(m)), (std::map<fs::path, std::string>{{"save/other.sav", "other"}}));
        // The killed move asked again still finishes.
        EXPECT_EQ(move_once_no_game_runs(m, "appdata"), "null");
        EXPECT_TRUE(saves.whole_at(m.box.data_dir()));
        EXPECT_EQ(saves_entries(m.install), 0u);
        EXPECT_EQ(names_at(m.box.data_dir()), (std::set<std::string>{"save", "settings.ini"}));
    }
}

// After a kill, the player clears the install's remnants, moves the saves back, and puts a new
// save at the per-user folder. The later move to the per-user folder must then be refused as
// saves-in-both rather than taken as the finish of the killed one.
TEST(MoveSaves, WhatAKilledMoveLeftFinishesNoLaterMove) {
    SavesMove m;
    const ManySaves saves(4);
    write_file(m.ini, "QOR_SAVE=../../save\n");
    ASSERT_TRUE(saves_moved_out_by_a_killed_move(m, saves));
    // The player removes the rest by hand, moves the saves back, and puts
    // other saves where they were.
    fs::remove_all(m.install / "save");
    fs::remove(m.install / "settings.ini");
    EXPECT_EQ(move_once_no_game_runs(m, "install"), "null");
    write_file(m.box.data_dir() / "save" / "theirs.sav", "theirs");

    // game.ini names the install again after the move back, so the refusal says the game uses the
    // saves there.
    EXPECT_EQ(move_once_no_game_runs(m, "appdata"), saves_in_both(m.box.data_dir(), m.install, m.install));
    EXPECT_TRUE(saves.whole_at(m.install));
    EXPECT_EQ(read_file(m.box.data_dir() / "save" / "theirs.sav"), "theirs");
}

// ---- What a killed move may finish ----

// What the game keeps at a place: every file below its save folder and its
// settings file.
std::map<fs::path, std::string> saves_kept_at(const fs::path& place) {
    // Save paths are relative to the save folder. The settings file goes in under "settings.ini"
    // beside them, so one map holds everything the game keeps at a place.
    auto kept = tree_below(place / "save");
    if (!gone(place / "settings.ini")) kept["settings.ini"] = read_file(place / "settings.ini");
    return kept;
}

void make_launcher_install(SavesMove& m, const std::string& game_ini) {
    // config.toml with the launcher's config, plus game.ini, gives the install what uninstall
    // checks for.
    write_file(m.install / "config.toml", kLauncherConfig);
    write_file(m.ini, game_ini);
}

std::string uninstall(SavesMove& m, bool keep_saves) {
    // The saves are at "install". Screenshots and mods are kept, and the launcher itself is not
    // removed. Only keepSaves varies between callers.
    const Json args{{"install", m.install.string()},
                    {"saves", "install"},
                    {"keepSaves", keep_saves},
                    {"keepShots", true},
                    {"keepMods", true},
                    {"launcher", false}};
    return answer_once_no_game_runs([&] { return answer_text(invoke("uninstall", args.dump())); });
}

// After a kill in the removal, the source may hold something the target lacks: a new save, a
// reinstall, or a replaced target. The same move asked again must then refuse, naming the place
// game.ini uses, and change nothing at either place.
TEST(MoveSaves, AKilledMoveIsNotFinishedOnceItsSourceHoldsWhatTheTargetLacks) {
    enum class Used { Install, DataDir, Neither };  // the place game.ini names then
    struct Case {
        std::string name;
        bool game_ini_rewritable;  // else it holds a byte that is not UTF-8
        std::function<void(SavesMove&)> after_kill;  // before the same move is asked again
        Used used;
    };
    const auto new_save_in_the_install = [](SavesMove& m) { write_file(m.install / "save" / "week.sav", "a week"); };
    // Uninstalls keeping the saves, lays down a fresh launcher install whose game.ini names the
    // chosen place, and adds a save the per-user folder lacks. ASSERT_EQ is allowed here because
    // the lambda returns void.
    const auto reinstalled = [&](bool saves_in_install) {
        return [=](SavesMove& m) {
            ASSERT_EQ(uninstall(m, true), "null");
            make_launcher_install(m, game_ini_naming(m.box.data_dir(), saves_in_install));
            new_save_in_the_install(m);
        };
    };
    const std::vector<Case> cases{
        {"uninstalled keeping the saves, installed again, a save in the install", true, reinstalled(true),
         Used::Install},
        {"the same with the new game.ini naming the per-user folder", true, reinstalled(false), Used::DataDir},
        {"game.ini could not be rewritten, a save where it points", false, new_save_in_the_install, Used::Neither},
        {"game.ini pointed back at the install, a save there", true,
         [&](SavesMove& m) {
             write_file(m.ini, game_ini_naming(m.box.data_dir(), true));
             new_save_in_the_install(m);
         },
         Used::Install},
        {"the per-user save folder replaced by other saves", true,
         [](SavesMove& m) {
             // The per-user save folder is swapped for another folder holding a different save.
             // The target no longer holds what the killed move copied.
             const fs::path save = m.box.data_dir() / "save";
             write_file(m.box.data_dir() / "other" / "other.sav", "other");
             fs::remove_all(save);
             fs::rename(m.box.data_dir() / "other", save);
         },
         Used::DataDir},
    };
    const ManySaves saves(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavesMove m;
        make_launcher_install(
            m, c.game_ini_rewritable ? game_ini_naming(m.box.data_dir(), true) : "QOR_SAVE=../../save\n# caf\xE9\n");
        // The starting game.ini names the install, or in the non-UTF-8 case holds
        // QOR_SAVE=../../save. In both, the killed move started from the install.
        ASSERT_TRUE(saves_moved_out_by_a_killed_move(m, saves));
        c.after_kill(m);
        const auto in_install = saves_kept_at(m.install);
        const auto in_data_dir = saves_kept_at(m.box.data_dir());

        // Turns the case's Used into the `used` place the refusal is built with.
        const std::optional<fs::path> used = c.used == Used::Install   ? std::optional(m.install)
                                             : c.used == Used::DataDir ? std::optional(m.box.data_dir())
                                                                       : std::nullopt;
        EXPECT_EQ(move_once_no_game_runs(m, "appdata"), saves_in_both(m.box.data_dir(), m.install, used));
        EXPECT_EQ(saves_kept_at(m.install), in_install);
        EXPECT_EQ(saves_kept_at(m.box.data_dir()), in_data_dir);
        // The refusal leaves nothing of its own beside the per-user saves.
        EXPECT_EQ(names_at(m.box.data_dir()), (std::set<std::string>{"save", "settings.ini"}));
    }
}

// A move to the install is killed while it removes the saves from the per-user folder.
// Uninstalling the install without keeping saves must then remove the whole install, and must
// leave the per-user folder's saves as they were.
TEST(MoveSaves, AnUninstallLeavesNothingOfAKilledMoveToTheInstall) {
    SavesMove m;
    const ManySaves saves(4);
    make_launcher_install(m, game_ini_naming(m.box.data_dir(), false));
    saves.write_at(m.box.data_dir());
    bool killed = false;
    // Each miss, where the move ended before a kill could land, moves the saves back to the
    // per-user folder so the next attempt starts the same way.
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
        killed = killed_during_removal(m, "install", saves.entries() / 2);
        if (!killed) {
            ASSERT_EQ(move_once_no_game_runs(m, "appdata"), "null");
        }
    }
    ASSERT_TRUE(killed);
    const auto in_data_dir = saves_kept_at(m.box.data_dir());

    EXPECT_EQ(uninstall(m, false), "null");
    EXPECT_TRUE(gone(m.install));
    EXPECT_EQ(saves_kept_at(m.box.data_dir()), in_data_dir);
}

// ---- A killed move finished on the files' proof alone ----

// Where a move to the per-user folder is killed: on entering the `when`th
// call of `syscall` (strace sends SIGKILL there), and what that leaves.
struct KillPoint {
    // Text for the trace: the point where the kill lands and what it leaves behind.
    std::string name;
    // The system call strace watches. On its `when`th entry (counting from 1), SIGKILL is sent.
    std::string syscall;
    int when;
    // Whether game.ini already names the per-user folder when the kill lands.
    bool game_ini_names_target;
    // Whether some of the install's saves are already removed at that point.
    bool source_partly_removed;
};

bool strace_can_trace() {
    // Traces `true` with output discarded. A failure, for example where tracing is not permitted,
    // skips the test.
    platform::ChildSpec spec;
    spec.program = "strace";
    spec.args = {"-o", "/dev/null", "true"};
    return run_tool(spec).exit_code == 0;
}

// Runs the move in qor-invoke under strace, killed at the point; false when
// it gave an answer instead.
bool move_killed_at(const SavesMove& m, const KillPoint& point) {
    // -f follows the children too. The first -e limits tracing to the one call, and the inject
    // option kills the traced process on the chosen entry of that call. Trace output goes to
    // /dev/null, so standard output holds only an answer, if one is given.
    platform::ChildSpec spec;
    spec.program = "strace";
    spec.args = {"-f",
                 "-o",
                 "/dev/null",
                 "-e",
                 "trace=" + point.syscall,
                 "-e",
                 "inject=" + point.syscall + ":signal=KILL:when=" + std::to_string(point.when),
                 (fs::path(QOR_BINARY_DIR) / "qor-invoke").string(),
                 "move_saves",
                 R"({"install":")" + m.install.string() + R"(","to":"appdata"})"};
    ToolRun run;
    // A game another test runs has the move refused at once.
    wait_until(
        [&] {
            // Runs again while the answer says a game is running, so a game from another test only
            // delays the run.
            run = run_tool(spec, kPatience);
            return run.out.find("Close the game first.") == std::string::npos;
        },
        std::chrono::minutes(2));
    // A kill leaves no answer on standard output and a non-zero exit. Any answer means the move
    // ran past the point.
    return run.out.empty() && run.exit_code != 0;
}

bool holds_file(const std::map<fs::path, std::string>& kept, const fs::path& file, const std::string& bytes) {
    // True only when `kept` has the file and its bytes match exactly.
    const auto found = kept.find(file);
    return found != kept.end() && found->second == bytes;
}

// Whether `kept` holds every file of `wanted` with the same bytes.
bool holds_all(const std::map<fs::path, std::string>& kept, const std::map<fs::path, std::string>& wanted) {
    // True when every file of `wanted` is in `kept` with the same bytes. Extra files in `kept` do
    // not matter, and an empty `wanted` holds.
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const auto& file) { return holds_file(kept, file.first, file.second); });
}

// Whether every save that was at either place is still at one of them, byte
// for byte, at the same name.
::testing::AssertionResult nothing_lost(const std::vector<std::map<fs::path, std::string>>& before,
                                        const SavesMove& m) {
    // Each file in each snapshot must survive at the install or at the per-user folder under the
    // same name and with the same bytes. A save changed at the target after the kill must survive
    // with its new bytes.
    const auto in_install = saves_kept_at(m.install);
    const auto in_data_dir = saves_kept_at(m.box.data_dir());
    for (const auto& kept : before)
        for (const auto& [file, bytes] : kept)
            if (!holds_file(in_install, file, bytes) && !holds_file(in_data_dir, file, bytes))
                return ::testing::AssertionFailure() << "lost " << file << " (" << bytes << ")";
    return ::testing::AssertionSuccess();
}

// Four kill points times five later changes gives 20 runs. Each asks the killed move again twice.
// It may finish only where the files show nothing would be lost; otherwise it refuses and leaves
// both places exactly as they were.
TEST(MoveSaves, AKilledMoveFinishesOnlyWhereTheFilesProveNothingIsLost) {
    if (!strace_can_trace()) GTEST_SKIP() << "strace can't trace a program here";
    // Six saves and the settings: the copy renames each save into place, then
    // its work folder, then settings.ini; game.ini's rewrite is the ninth rename.
    const std::map<fs::path, std::string> saves{
        {"slot0/part0.sav", "zero 0"}, {"slot0/part1.sav", "zero 1"}, {"slot0/part2.sav", "zero 2"},
        {"slot1/part0.sav", "one 0"},  {"slot1/part1.sav", "one 1"},  {"slot1/part2.sav", "one 2"},
    };
    // The kill points: the flush before the copies are read back (game.ini still names the
    // install); the ninth rename, which is game.ini's after the six saves, the work folder and
    // settings.ini; the first removal (game.ini already names the target, nothing removed yet);
    // and the fourth removal, when three entries of the install are already gone.
    const std::vector<KillPoint> points{
        {"at the flush before the copies are read back", "syncfs", 1, false, false},
        {"before game.ini names the target", "rename", 9, false, false},
        {"at the first removal", "unlinkat", 1, true, false},
        {"during the removal", "unlinkat", 4, true, true},
    };
    enum class Then { Nothing, TargetEmptied, TargetReplaced, TargetSaveChanged, GameIniPointedBack };
    const std::vector<std::pair<std::string, Then>> afterwards{
        {"nothing", Then::Nothing},
        {"the target emptied", Then::TargetEmptied},
        {"the target folder replaced", Then::TargetReplaced},
        {"a save in the target changed", Then::TargetSaveChanged},
        {"game.ini pointed back", Then::GameIniPointedBack},
    };
    for (const auto& point : points)
        for (const auto& [then_name, then] : afterwards) {
            SCOPED_TRACE("killed " + point.name + ", then " + then_name);
            SavesMove m;
            for (const auto& [file, bytes] : saves) write_file(m.install / "save" / file, bytes);
            write_file(m.install / "settings.ini", "QOR_THEME=derira\n");
            make_launcher_install(m, game_ini_naming(m.box.data_dir(), true));
            const auto in_install = saves_kept_at(m.install);

            ASSERT_TRUE(move_killed_at(m, point));
            const fs::path data_dir = m.box.data_dir();
            // At every kill point the per-user folder already holds the whole copy, settings
            // included.
            ASSERT_EQ(saves_kept_at(data_dir), in_install) << "the copy is whole";
            // game_ini_naming with true names the install, so when the point says game.ini names
            // the target, the second argument is false.
            ASSERT_EQ(read_file(m.ini), game_ini_naming(data_dir, !point.game_ini_names_target));
            ASSERT_EQ(saves_kept_at(m.install).size() < in_install.size(), point.source_partly_removed);

            switch (then) {
                case Then::Nothing: break;
                // The target keeps an empty save folder and no settings, so it holds no saves.
                // Asked again, the move finishes as a plain move of what is left at the install.
                case Then::TargetEmptied:
                    fs::remove_all(data_dir / "save");
                    fs::create_directory(data_dir / "save");
                    fs::remove(data_dir / "settings.ini");
                    break;
                case Then::TargetReplaced:
                    fs::remove_all(data_dir / "save");
                    write_file(data_dir / "save" / "slot0" / "part0.sav", "a new game");
                    break;
                case Then::TargetSaveChanged:
                    write_file(data_dir / "save" / "slot1" / "part2.sav", "saved again");
                    break;
                case Then::GameIniPointedBack: write_file(m.ini, game_ini_naming(data_dir, true)); break;
            }
            // The snapshots are taken after the change: [0] is the install and [1] is the per-user
            // folder. nothing_lost checks against them.
            const std::vector before{saves_kept_at(m.install), saves_kept_at(data_dir)};
            // Which saves the removal took first follows the folder's listing
            // order: the move finishes where the target holds all that is left.
            const bool game_uses_target = point.game_ini_names_target && then != Then::GameIniPointedBack;
            // Example: killed at the fourth removal with nothing changed afterwards. Every save
            // left at the install is in the target with the same bytes, so the move finishes. If a
            // target save was changed, it finishes only when the install no longer holds that
            // save, which depends on the order the removal went in.
            const bool finishes = then == Then::TargetEmptied || (game_uses_target && holds_all(before[1], before[0]));
            // The refusal names whichever place the game uses, worked out above.
            const std::string refusal = saves_in_both(data_dir, m.install, game_uses_target ? data_dir : m.install);

            // Asked twice: a refusal must change nothing and be given again. A move that finished
            // must answer "null" again with nothing left at the install.
            for (int ask = 1; ask <= 2; ++ask) {
                SCOPED_TRACE("asked again, time " + std::to_string(ask));
                EXPECT_EQ(move_once_no_game_runs(m, "appdata"), finishes ? "null" : refusal);
                EXPECT_TRUE(nothing_lost(before, m));
                if (finishes) {
                    EXPECT_EQ(saves_entries(m.install), 0u);
                    // Once finished, game.ini names the per-user folder by absolute path.
                    EXPECT_EQ(read_file(m.ini), game_ini_naming(data_dir, false));
                } else {
                    EXPECT_EQ(saves_kept_at(m.install), before[0]);
                    EXPECT_EQ(saves_kept_at(data_dir), before[1]);
                }
            }
        }
}

// ---- Places inside each other ----

TEST(MoveSaves, PlacesInsideEachOtherRefuseTheMoveBeforeAnythingIsTouched) {
    // The two places as given to the move. Some layouts reach them through links made in the
    // sandbox, so their paths as written need not show how they overlap.
    struct Places {
        fs::path install;
        fs::path data_home;  // XDG_DATA_HOME: the per-user folder is <data_home>/QOR Zarore
        fs::path data_dir() const { return data_home / "QOR Zarore"; }
    };
    struct Layout {
        std::string name;
        std::function<Places(const fs::path& box)> make;  // makes the links it needs
        std::function<std::string(const Places&)> why;  // after "Can't move the saves: "
    };
    // Builds the "<inner> lies inside <outer>." ending from two getters, with both paths printed
    // as written in Places.
    const auto inside = [](std::function<fs::path(const Places&)> inner, std::function<fs::path(const Places&)> outer) {
        return [=](const Places& p) { return inner(p).string() + " lies inside " + outer(p).string() + "."; };
    };
    const auto install = [](const Places& p) { return p.install; };
    const auto install_save = [](const Places& p) { return p.install / "save"; };
    const auto data_dir = [](const Places& p) { return p.data_dir(); };
    const auto data_save = [](const Places& p) { return p.data_dir() / "save"; };
    const auto both = [](const Places& p) {
        return p.install.string() + " is both the install folder and the per-user folder.";
    };
    const std::vector<Layout> layouts{
        {"the install in the per-user save folder",
         [](const fs::path& box) {
             // Example: data home box/data puts the per-user folder at box/data/QOR Zarore, and
             // the install lies in its save folder.
             return Places{box / "data" / "QOR Zarore" / "save" / "QOR Zarore", box / "data"};
         },
         inside(install, data_save)},
        {"the per-user folder in the install's save folder",
         [](const fs::path& box) {
             // The per-user folder comes out as <install>/save/share/QOR Zarore, inside the
             // install's save folder.
             return Places{box / "games" / "qor", box / "games" / "qor" / "save" / "share"};
         },
         inside(data_dir, install_save)},
        {"the install is the per-user folder",
         [](const fs::path& box) {
             return Places{box / "data" / "QOR Zarore", box / "data"};
         },
         both},
        {"the install is the per-user folder, written otherwise",
         [](const fs::path& box) {
             // "." and the trailing empty component make the install the same folder as the
             // per-user folder. The answer prints the install as given, dot and trailing slash
             // included.
             return Places{box / "data" / "." / "QOR Zarore" / "", box / "data"};
         },
         both},
        {"the install reached through a link into the per-user save folder",
         [](const fs::path& box) {
             fs::create_directories(box / "data" / "QOR Zarore" / "save");
             // box/games is a link into the per-user save folder, so box/games/qor looks separate
             // but lies inside it.
             fs::create_directory_symlink(box / "data" / "QOR Zarore" / "save", box / "games");
             return Places{box / "games" / "qor", box / "data"};
         },
         inside(install, data_save)},
        {"the per-user folder reached through a link into the install's save folder",
         [](const fs::path& box) {
             fs::create_directories(box / "games" / "qor" / "save");
             // The data home is a link into the install's save folder, so the per-user folder lies
             // inside that save folder.
             fs::create_directory_symlink(box / "games" / "qor" / "save", box / "linked");
             return Places{box / "games" / "qor", box / "linked"};
         },
         inside(data_dir, install_save)},
        {"the install's save folder a link to the per-user one",
         [](const fs::path& box) {
             fs::create_directories(box / "data" / "QOR Zarore" / "save");
             fs::create_directories(box / "games" / "qor");
             // The install's save folder is a link to the per-user save folder: one folder under
             // two names, reported as the same place.
             fs::create_directory_symlink(box / "data" / "QOR Zarore" / "save", box / "games" / "qor" / "save");
             return Places{box / "games" / "qor", box / "data"};
         },
         [](const Places& p) {
             return (p.install / "save").string() + " is the same place as " + (p.data_dir() / "save").string() + ".";
         }},
        {"the per-user save folder a link into the install's",
         [](const fs::path& box) {
             fs::create_directories(box / "games" / "qor" / "save" / "shared");
             fs::create_directories(box / "data" / "QOR Zarore");
             // The per-user save folder is a link to a folder inside the install's save folder,
             // reported as lying inside it.
             fs::create_directory_symlink(box / "games" / "qor" / "save" / "shared",
                                          box / "data" / "QOR Zarore" / "save");
             return Places{box / "games" / "qor", box / "data"};
         },
         inside(data_save, install_save)},
    };
    for (const auto& layout : layouts) {
        // Both directions are tried for each layout. Each must be refused with the same reason,
        // before anything is touched.
        for (const std::string to : {"appdata", "install"}) {
            SCOPED_TRACE(layout.name + ", to " + to);
            Sandbox box;
            const Places places = layout.make(box.root.path());
            ScopedEnv data_home("XDG_DATA_HOME", places.data_home.string());
            // The launcher's files, the install, and saves at the place they move from.
            write_file(places.data_dir() / "launcher.json", R"({"install":"x"})");
            write_file(places.install / "config.toml", "# Written by the QOR Zarore launcher\n");
            write_file(places.install / "work" / "build" / "game.ini", game_ini_naming(places.data_dir(), true));
            // Saves are put only at the place they would move from, so the refusal cannot come
            // from saves already at the target.
            const fs::path from = to == "install" ? places.data_dir() : places.install;
            write_file(from / "save" / "slot1.sav", "slot one");
            write_file(from / "save" / "backup" / "slot1.bak", "backup");
            write_file(from / "settings.ini", "QOR_THEME=derira\n");
            // A snapshot of the whole sandbox. The unchanged-tree check after the move shows the
            // refusal came before any copy, removal or rewrite.
            const auto before = everything_below(box.root.path());

            const Json args{{"install", places.install.string()}, {"to", to}};
            EXPECT_EQ(answer_once_no_game_runs([&] { return answer_text(invoke("move_saves", args.dump())); }),
                      "err Can't move the saves: " + layout.why(places));
            EXPECT_EQ(everything_below(box.root.path()), before);
        }
    }
}

}  // namespace
}  // namespace qor::testing
