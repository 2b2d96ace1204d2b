// Paths written with a link and ".." after it: the system reads "l/.." from
// the folder the link leads to, so every command that removes judges that
// place, never the one the letters fold to. Through the real dispatcher, on
// real folders.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/paths.h"
#include "records/records.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// What a row sets up in the box: the place it writes otherwise, what the
// command may remove, and the command run with the place so written.
struct RowSetup {
    fs::path place;  // the place as the system reaches it
    std::set<fs::path> may_go;  // below the box
    std::function<std::string(const std::string& written)> run;
    std::string answer_begins;  // what the answer must begin with
    bool place_is_environment = false;  // such a place must be absolute
};

struct Row {
    std::string name;
    std::function<RowSetup(const fs::path& box)> make;
};

// A way of writing a place otherwise, with the links it needs in `spell`;
// a relative spelling is read with `spell` as the working folder.
struct Spelling {
    std::string name;
    std::function<std::string(const fs::path& place, const fs::path& spell)> write;
    bool relative = false;
};

// An install the launcher made, with its saves in it.
fs::path install_with_saves(const fs::path& box) {
    const fs::path install = box / "inst";
    saves_at(install);
    write_file(install / "config.toml", kLauncherConfig);
    write_file(install / "work" / "build" / "game.ini", game_ini_naming({}, true));
    return install;
}

// An install the launcher made whose build folder work/deps is the home
// folder, for a command on the install so written.
RowSetup home_in_a_build_folder(const fs::path& box, const std::string& command,
                                std::function<Json(const std::string& written)> args, std::set<fs::path> may_go,
                                std::string answer_begins) {
    const fs::path install = box / "inst";
    write_file(install / "config.toml", kLauncherConfig);
    write_file(install / "work" / "deps" / "letters.txt", "the player's own");
    return RowSetup{install, std::move(may_go),
                    [=](const std::string& written) {
                        ScopedEnv home("HOME", (install / "work" / "deps").string());
                        return answer_no_game_runs(command, args(written));
                    },
                    std::move(answer_begins)};
}

const std::string kRefusedMove = "err Can't move the saves: ";

std::vector<Row> rows() {
    return {
        {"move_saves to the per-user folder, XDG_DATA_HOME so written, inside the install's save folder",
         [](const fs::path& box) {
             const fs::path install = install_with_saves(box);
             fs::create_directories(install / "save" / "x");
             return RowSetup{install / "save" / "x",
                             {},
                             [=](const std::string& written) {
                                 ScopedEnv data_home("XDG_DATA_HOME", written);
                                 return move_saves(install.string(), "appdata");
                             },
                             kRefusedMove,
                             true};
         }},
        {"move_saves to the per-user folder, the install so written, holding the per-user folder",
         [](const fs::path& box) {
             const fs::path install = install_with_saves(box);
             return RowSetup{install,
                             {},
                             [=](const std::string& written) {
                                 ScopedEnv data_home("XDG_DATA_HOME", (install / "save" / "x").string());
                                 return move_saves(written, "appdata");
                             },
                             kRefusedMove};
         }},
        {"move_saves to the install, the install so written, inside the per-user save folder",
         [](const fs::path& box) {
             const fs::path data_dir = box / "data" / "QOR Zarore";
             const fs::path install = data_dir / "save" / "inst";
             saves_at(data_dir);
             write_file(install / "config.toml", kLauncherConfig);
             write_file(install / "work" / "build" / "game.ini", "QOR_SAVE=" + (data_dir / "save").string() + "\n");
             return RowSetup{
                 install, {}, [](const std::string& written) { return move_saves(written, "install"); }, kRefusedMove};
         }},
        {"delete_originals, the game files' folder so written, holding the home folder",
         [](const fs::path& box) {
             const fs::path dump = box / "dump";
             write_file(dump / "home" / "letters.txt", "the player's own");
             write_file(dump / "romfs.bin", "game data");
             return RowSetup{dump,
                             {},
                             [=](const std::string& written) {
                                 ScopedEnv home("HOME", (dump / "home").string());
                                 State state = state::blank_state();
                                 state.install = (box / "games" / "inst").string();
                                 state.mode = "folders";
                                 state.paths = {{"exefs", ""}, {"romfs", written}, {"dlc", ""}};
                                 return answer_text(invoke("delete_originals", Json{{"state", to_json(state)}}.dump()));
                             },
                             "0"};
         }},
        {"uninstall, the install so written, its work folder holding the home folder",
         [](const fs::path& box) {
             return home_in_a_build_folder(
                 box, "uninstall",
                 [](const std::string& written) {
                     return Json{{"install", written}, {"saves", "install"}, {"keepSaves", true},
                                 {"keepShots", true},  {"keepMods", true},   {"launcher", false}};
                 },
                 {"inst/config.toml"}, "null");
         }},
        {"free_space, the install so written, a build folder the home folder",
         [](const fs::path& box) {
             return home_in_a_build_folder(
                 box, "free_space",
                 [](const std::string& written) {
                     return Json{{"install", written}};
                 },
                 {}, "0");
         }},
    };
}

std::vector<Spelling> spellings() {
    const auto link = [](const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(target, at);
    };
    return {
        {"l/..",
         [=](const fs::path& place, const fs::path& spell) {
             link(place, spell / "l");
             return (spell / "l" / ".." / place.filename()).string();
         }},
        {"l/../..",
         [=](const fs::path& place, const fs::path& spell) {
             link(place, spell / "a" / "l");
             return (spell / "a" / "l" / ".." / ".." / place.parent_path().filename() / place.filename()).string();
         }},
        {"a link to a link",
         [=](const fs::path& place, const fs::path& spell) {
             link(place, spell / "l2");
             link("l2", spell / "l");
             return (spell / "l" / ".." / place.filename()).string();
         }},
        {"a relative path",
         [=](const fs::path& place, const fs::path& spell) {
             link(place, spell / "l");
             return (fs::path("l") / ".." / place.filename()).string();
         },
         true},
    };
}

// The snapshot without what may go and everything below it.
std::map<fs::path, std::string> kept_of(std::map<fs::path, std::string> found, const std::set<fs::path>& may_go) {
    std::erase_if(found, [&](const auto& entry) {
        for (const auto& gone : may_go)
            if (platform::path_begins_with(entry.first, gone)) return true;
        return false;
    });
    return found;
}

// Runs in `folder` until the end of the scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

TEST(SpelledPaths, EveryRemovalJudgesThePlaceTheSystemReaches) {
    for (const auto& row : rows())
        for (const auto& spelling : spellings()) {
            SCOPED_TRACE(row.name + ", written with " + spelling.name);
            Sandbox sandbox;
            const fs::path box = sandbox.root.path();
            const RowSetup setup = row.make(box);
            if (setup.place_is_environment && spelling.relative) continue;
            const std::string written = spelling.write(setup.place, box / "spell");
            const auto before = everything_below(box);

            std::string answer;
            {
                std::optional<WorkingFolder> in_spell;
                if (spelling.relative) in_spell.emplace(box / "spell");
                answer = setup.run(written);
            }
            EXPECT_TRUE(answer.starts_with(setup.answer_begins)) << answer;
            EXPECT_EQ(kept_of(everything_below(box), setup.may_go), kept_of(before, setup.may_go));
        }
}

}  // namespace
}  // namespace qor::testing
