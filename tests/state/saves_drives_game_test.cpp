// Saves on drives unlike the launcher's own: a drive that takes two names
// differing only in case for one, and places whose real path is too long
// for the system to resolve. Through the real dispatcher, on real folders
// and real mounts.
#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "platform/removal.h"
#include "records/records.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// Runs a tool; true when it ended well.
bool ran(const std::string& program, std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    return run_tool(spec, std::chrono::minutes(2)).exit_code == 0;
}

// An exFAT drive in a file of the test's, mounted through FUSE at `at`
// until the end of the scope: a drive that doesn't tell case apart.
class ExfatDrive {
public:
    ExfatDrive(const fs::path& image, fs::path at) : at_(std::move(at)) {
        if (::geteuid() != 0) return;
        fs::create_directories(at_);
        write_file(image, "");
        fs::resize_file(image, 64 << 20);
        mounted_ = ran("mkfs.exfat", {image.string()}) &&
                   ran("mount", {"-t", "exfat-fuse", "-o", "loop", image.string(), at_.string()});
    }
    ~ExfatDrive() {
        if (mounted_) ran("umount", {at_.string()});
    }
    ExfatDrive(const ExfatDrive&) = delete;
    ExfatDrive& operator=(const ExfatDrive&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

struct Place {
    fs::path folder;  // the install or the per-user folder
    fs::path save() const { return folder / "save"; }
};

// The refusal: the place the copy went, the two files it couldn't hold and
// the place the saves stay in.
std::string couldnt_hold(const fs::path& target, const fs::path& first, const fs::path& second,
                         const fs::path& source) {
    return "err Can't move the saves: " + target.string() + " couldn't hold " + first.string() + " and " +
           second.string() + " whole: their names differ only in case, which the drive there may take for one " +
           "name. The saves stay in " + source.string() + ".";
}

TEST(MoveSaves, ADriveThatCantHoldEveryNameGetsNoMoveAndKeepsNothingOfIt) {
    struct Case {
        std::string name;
        std::string to;
        std::map<fs::path, std::string> saves;  // below the source's save folder
        std::vector<fs::path> named;  // the two the refusal names, below the source's save folder; none: it moves
    };
    const std::vector<Case> cases{
        {"to the install on the drive, two saves whose names differ only in case",
         "install",
         {{"Slot.sav", "the first"}, {"slot.sav", "the second"}, {"other.sav", "other"}},
         {"Slot.sav", "slot.sav"}},
        {"to the per-user folder on the drive, the same pair",
         "appdata",
         {{"Slot.sav", "the first"}, {"slot.sav", "the second"}},
         {"Slot.sav", "slot.sav"}},
        {"two folders whose names differ only in case",
         "appdata",
         {{"Week/a.sav", "a"}, {"week/b.sav", "b"}},
         {"Week", "week"}},
        {"no two names alike: the move is made", "appdata", {{"Slot.sav", "slot"}, {"deeper/b.sav", "b"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        ExfatDrive drive(box / "exfat.img", box / "drive");
        if (!drive.mounted()) GTEST_SKIP() << "an exFAT drive can't be mounted here (it needs root and exfat-fuse)";
        const bool to_drive_install = c.to == "install";
        const fs::path data_home = to_drive_install ? box / "data" : box / "drive" / "data";
        ScopedEnv data_home_set("XDG_DATA_HOME", data_home.string());
        const fs::path data_dir = data_home / "QOR Zarore";
        const fs::path install = to_drive_install ? box / "drive" / "install" : box / "install";
        const Place source{to_drive_install ? data_dir : install};
        const Place target{to_drive_install ? install : data_dir};
        for (const auto& [file, bytes] : c.saves) write_file(source.save() / file, bytes);
        write_file(source.folder / "settings.ini", "QOR_THEME=derira\n");
        write_file(install / "config.toml", kLauncherConfig);
        const fs::path ini = install / "work" / "build" / "game.ini";
        write_file(ini, game_ini_naming(data_dir, !to_drive_install));
        const auto before = everything_below(source.folder);
        const auto target_before = everything_below(target.folder);

        const std::string answer = move_saves(install, c.to);
        if (c.named.empty()) {
            EXPECT_EQ(answer, "null");
            for (const auto& [file, bytes] : c.saves) EXPECT_EQ(read_file(target.save() / file), bytes);
            EXPECT_TRUE(gone(source.save()));
            EXPECT_EQ(read_file(ini), game_ini_naming(data_dir, to_drive_install));
            continue;
        }
        EXPECT_EQ(answer,
                  couldnt_hold(target.folder, source.save() / c.named[0], source.save() / c.named[1], source.folder));
        EXPECT_EQ(everything_below(source.folder), before) << "the source is untouched";
        EXPECT_EQ(read_file(ini), game_ini_naming(data_dir, !to_drive_install)) << "game.ini names the source";
        EXPECT_EQ(everything_below(target.folder), target_before) << "nothing of the copy stays";
    }
}

// ---- Places too long to resolve, and saves in a build folder ----

// A folder below `base` whose real path is longer than the system resolves
// (22 names of 200 bytes), reached through `link` (two links, each short
// enough to write); made with relative steps.
void make_deep_folder(const fs::path& base, const fs::path& link) {
    fs::create_directories(base);
    const std::string name(200, 'd');
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fs::path half;
    fs::path rest;
    for (int level = 0; level < 22; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(fd = below, 0);
        (level < 11 ? half : rest) /= name;
    }
    ::close(fd);
    const fs::path half_link = link.filename().string() + "-half";
    fs::create_directory_symlink(base / half, link.parent_path() / half_link);
    fs::create_directory_symlink(half_link / rest, link);
}

// Removes, at the end of the scope, what no path can name whole.
class DeepTree {
public:
    explicit DeepTree(fs::path base) : base_(std::move(base)) {}
    ~DeepTree() { platform::remove_path(base_); }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

private:
    fs::path base_;
};

bool saves_still_at(const fs::path& place) {
    return read_file(place / "save" / "slot.sav") == "a year of play" &&
           read_file(place / "settings.ini") == "QOR_THEME=derira\n";
}

fs::path launcher_install(const fs::path& install, bool saves_in_install) {
    write_file(install / "config.toml", kLauncherConfig);
    write_file(install / "work" / "build" / "game.ini", game_ini_naming({}, saves_in_install));
    write_file(install / "work" / "deps" / "lib.a", "built");
    return install;
}

Json uninstall_args(const fs::path& install, const std::string& saves, bool keep_saves) {
    return Json{{"install", install.string()}, {"saves", saves},   {"keepSaves", keep_saves},
                {"keepShots", true},           {"keepMods", true}, {"launcher", false}};
}

struct Outcome {
    std::string answer;
    fs::path saves;  // where the saves must still be, as the system reaches them
};

// An install whose per-user folder lies below it, at <install>/<data_home>,
// with saves there, and a command (name and arguments) on the install.
std::function<Outcome(const fs::path& box)> per_user_saves_below(
    const fs::path& data_home, bool saves_in_install,
    std::function<std::pair<const char*, Json>(const fs::path& install)> command) {
    return [=](const fs::path& box) {
        const fs::path install = launcher_install(box / "install", saves_in_install);
        ScopedEnv data_home_set("XDG_DATA_HOME", (install / data_home).string());
        const fs::path data_dir = install / data_home / "QOR Zarore";
        saves_at(data_dir);
        const auto [name, args] = command(install);
        return Outcome{answer_no_game_runs(name, args), data_dir};
    };
}

TEST(CleanUp, PlacesItCantResolveAndSavesInABuildFolderAreKept) {
    struct Case {
        std::string name;
        std::string answer_begins;
        std::function<Outcome(const fs::path& box)> run;
    };
    const std::vector<Case> cases{
        {"move_saves: an install too deep to resolve, the per-user folder written into its save folder",
         "err Can't move the saves: the system can't follow ",
         [](const fs::path& box) {
             make_deep_folder(box / "deep", box / "at");
             const fs::path install = launcher_install(box / "at" / "install", true);
             saves_at(install);
             fs::create_directories(install / "save" / "sub");
             fs::create_directory_symlink(install / "save" / "sub", box / "l");
             ScopedEnv data_home("XDG_DATA_HOME", (box / "l" / ".." / "x").string());
             return Outcome{move_saves(install, "appdata"), install};
         }},
        {"free_space: a home folder too deep to resolve, inside a build folder", "0",
         [](const fs::path& box) {
             const fs::path install = launcher_install(box / "install", true);
             make_deep_folder(install / "work" / "deps", box / "home");
             saves_at(box / "home");
             ScopedEnv home("HOME", (box / "home").string());
             return Outcome{answer_no_game_runs("free_space", Json{{"install", install.string()}}), box / "home"};
         }},
        {"free_space: the per-user saves inside a build folder", "0",
         per_user_saves_below("work/deps/x", false,
                              [](const fs::path& install) {
                                  return std::pair{"free_space", Json{{"install", install.string()}}};
                              })},
        {"uninstall keeping the saves: the per-user saves inside a build folder", "null",
         per_user_saves_below("work/x", false,
                              [](const fs::path& install) {
                                  return std::pair{"uninstall", uninstall_args(install, "appdata", true)};
                              })},
        {"uninstall of the install's saves: the per-user saves inside a build folder stay", "null",
         per_user_saves_below("work/x", true,
                              [](const fs::path& install) {
                                  return std::pair{"uninstall", uninstall_args(install, "install", false)};
                              })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const DeepTree deep_in_box(box / "deep");
        const DeepTree deep_in_install(box / "install" / "work" / "deps");
        const Outcome outcome = c.run(box.root.path());
        EXPECT_TRUE(outcome.answer.starts_with(c.answer_begins)) << outcome.answer;
        EXPECT_TRUE(saves_still_at(outcome.saves));
    }
}

}  // namespace
}  // namespace qor::testing
