// The install facts gathered in one pass, on a generated install holding
// the odd cases a player's folder can: add-ons that the game leaves out,
// system files, copies, a chosen add-on folder, many screenshots, mods.
#include <gtest/gtest.h>

#include <chrono>

#include "check/dump_maker.h"
#include "check/folders.h"
#include "state/install_facts.h"
#include "state/state_file.h"
#include "state_test_support.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Helpers standing in for the layers above the install folder: the refresh
// is noted, the game is never asked, the play record is given.
struct Helpers {
    // Each install passed to the refresh helper is noted, so tests can check whether and how often
    // it ran.
    std::vector<fs::path> refreshed;
    // The default play record names no install, has no last-played time and zero seconds.
    Played played{"", std::nullopt, 0};

    state::FactsHelpers get() {
        // In order: refresh notes the install, the game query always answers false, and the play
        // lookup returns the stored record whatever path it is given.
        return {[this](const fs::path& install) { refreshed.push_back(install); },
                [](std::string_view) { return false; }, [this](const fs::path&) { return played; }};
    }
};

// "Other" is disabled here so that disabledMods in the facts can be traced to the stored state.
State stored_state(const fs::path& install) {
    State state = state::blank_state();
    state.install = install.string();
    state.mode = "files";
    state.saves = "install";
    state.disabledMods = {"Other"};
    return state;
}

// A screenshot last written `seconds_ago`.
void shot(const fs::path& path, int seconds_ago) {
    write_file(path, "png");
    // Backdating fixes the order of the shots: fewer seconds ago means newer.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

}  // namespace

TEST(InstallInfo, TheOddInstallAsOneRecord) {
    Sandbox sandbox;
    TempDir dir;
    const fs::path install = dir / "install";
    const fs::path dlc = install / "data" / "dlc";
    const fs::path chosen = dir / "my add-ons";
    DumpBatch batch;
    // Index 100 is the add-on expected to need keys; two containers share index 5 with different
    // second arguments, and the hidden file is expected to stay unlisted.
    batch.add(dlc / "upgrade.nsp", addon(100));
    batch.add(dlc / "addon3.nsp", addon(3));
    batch.add(dlc / "copy-b.nsp", addon(5, 1));
    batch.add(dlc / "copy-a.nsp", addon(5, 0));
    batch.add(dlc / ".hidden.nsp", addon(6));
    batch.add(chosen / "not copied yet.nsp", addon(7));
    batch.write();
    write_file(dlc / "readme.txt", "read me");
    // Thumbs.db, DESKTOP.INI and thumbs.db in the chosen folder are expected to be absent from the
    // add-on list.
    write_file(dlc / "Thumbs.db", "thumbs");
    write_file(dlc / "DESKTOP.INI", "ini");
    fs::create_directories(dlc / "extras");
    write_file(chosen / "x.nsp", "not a container");
    write_file(chosen / "readme.txt", "copied already");
    write_file(chosen / "thumbs.db", "thumbs");
    // With the game query answering false, the version comes out empty even though a game file
    // exists.
    write_file(install / "work" / "build" / "qor.exe", "not a program");
    write_file(install / "work" / "icon" / "icon.png", "icon");
    // The 100-byte toolchain and the 50-byte derira object make the reclaimable 150.
    write_file(install / "builder" / "toolchain" / "cc", std::string(100, 'c'));
    write_file(install / "work" / "derira" / "a.o", std::string(50, 'o'));
    write_file(install / "mods" / "MyMod" / "romfs" / "data" / "x.bin", "m");
    write_file(install / "mods" / "Other" / "romfs" / "data" / "x.bin", "o");
    // 59 shots written 999 down to 941 seconds ago; with a.PNG at 10 seconds, and a.jpeg and the
    // bare .png excluded, shotCount is 59 + 1 = 60.
    for (int i = 1; i <= 59; ++i) shot(install / "screenshots" / ("shot" + std::to_string(100 + i) + ".png"), 1000 - i);
    shot(install / "screenshots" / "a.PNG", 10);
    shot(install / "screenshots" / "a.jpeg", 5);
    shot(install / "screenshots" / ".png", 5);
    State state = stored_state(install);
    // Trailing separators on the chosen folder must not change what is found.
    state.paths["dlc"] = chosen.string() + "//";
    ASSERT_TRUE(state::save_state(state).has_value());
    Helpers helpers;
    helpers.played = Played{install.string(), 1700000000, 3600};

    state::InstallInfo info = state::install_info(install, helpers.get());

    Json shots = Json::array({(install / "screenshots" / "a.PNG").string()});
    // The list starts with a.PNG, the newest, then adds shot159, shot158 and so on; 47 more shots,
    // 159 down to 113, make 48.
    for (int i = 59; shots.size() < 48; --i)
        shots.push_back((install / "screenshots" / ("shot" + std::to_string(100 + i) + ".png")).string());
    // dlc counts the four entries that have an index (3, 5, 5 and 100); the list sorts them by
    // index then file name, then the rest by name.
    Json expected = {
        {"version", ""},
        {"dlc", 4},
        {"dlcList", Json::parse(R"([
            {"index":3,"id":"0100F2C0DEBA1003","file":"addon3.nsp","needsKeys":false,"reason":null},
            {"index":5,"id":"0100F2C0DEBA1005","file":"copy-a.nsp","needsKeys":false,"reason":null},
            {"index":5,"id":"0100F2C0DEBA1005","file":"copy-b.nsp","needsKeys":false,"reason":null},
            {"index":100,"id":"0100F2C0DEBA1064","file":"upgrade.nsp","needsKeys":true,"reason":null},
            {"index":null,"id":null,"file":"extras","needsKeys":false,"reason":"The game only reads .nsp files"},
            {"index":null,"id":null,"file":"readme.txt","needsKeys":false,"reason":"The game only reads .nsp files"},
            {"index":null,"id":null,"file":"x.nsp","needsKeys":false,"reason":"Can't be read as an NSP file"}])")},
        {"mods", {"MyMod", "Other"}},
        {"disabledMods", {"Other"}},
        {"modOverlaps", Json::parse(R"([{"mods":["MyMod","Other"],"ok":[]}])")},
        {"icon", (install / "work" / "icon" / "icon.png").string()},
        {"shots", shots},
        {"shotCount", 60},
        {"reclaimable", 150},
        {"used", 242840},  // every file the fixture wrote, links not followed
        {"lastPlayed", 1700000000},
        {"playSecs", 3600},
    };
    EXPECT_EQ(state::to_json(info).dump(1), Json(expected).dump(1));
    // Gathering the facts ran the refresh exactly once, for this install.
    EXPECT_EQ(helpers.refreshed, std::vector<fs::path>{install});

    // The chosen folder that is data/dlc itself, written another way, adds nothing twice.
    state.paths["dlc"] = (install / "." / "data" / "" / "dlc" / "").string();
    ASSERT_TRUE(state::save_state(state).has_value());
    info = state::install_info(install, helpers.get());
    EXPECT_EQ(info.dlcList.size(), 6u);
    EXPECT_EQ(info.dlc, 4u);
}

TEST(InstallInfo, NoFolderToLookAtGivesEmptyValuesButTheStoredOnes) {
    Sandbox sandbox;
    TempDir dir;
    const fs::path other = dir / "other";
    write_file(other / "work" / "build" / "qor.exe", "not a program");
    write_file(dir / "a file", "x");
    ASSERT_TRUE(state::save_state(stored_state(other)).has_value());
    // A missing folder, a plain file and the root are never scanned; the stored disabled mods and
    // the given play record are still reported, though the stored install is another folder.
    for (const fs::path& install : {dir / "missing", dir / "a file", fs::path("/")}) {
        SCOPED_TRACE(install.string());
        Helpers helpers;
        helpers.played = Played{install.string(), 1700000000, 60};
        EXPECT_EQ(
            state::to_json(state::install_info(install, helpers.get())).dump(),
            R"({"version":"","dlc":0,"dlcList":[],"mods":[],"disabledMods":["Other"],"modOverlaps":[],)"
            R"("icon":null,"shots":[],"shotCount":0,"reclaimable":0,"used":0,"lastPlayed":1700000000,"playSecs":60})");
        // The refresh never ran for a folder that could not be looked at.
        EXPECT_TRUE(helpers.refreshed.empty());
    }
}

TEST(InstallInfo, NothingStoredAtAll) {
    Sandbox sandbox;
    Helpers helpers;
    // Without a stored state or a play record, disabledMods is empty, lastPlayed null and playSecs
    // 0.
    EXPECT_EQ(state::to_json(state::install_info(sandbox / "missing", helpers.get())).dump(),
              R"({"version":"","dlc":0,"dlcList":[],"mods":[],"disabledMods":[],"modOverlaps":[],)"
              R"("icon":null,"shots":[],"shotCount":0,"reclaimable":0,"used":0,"lastPlayed":null,"playSecs":0})");
}

TEST(SetDlcKeys, ChecksTheKeysRecordsThemAndNeedsTheUnpackedPack) {
    struct Case {
        const char* name;
        std::string chosen;  // below the temporary folder
        bool unpacks;
        std::string answer;  // "facts" or the error
        bool recorded;
    };
    const Case cases[] = {
        {"the prod.keys file", "keys/prod.keys", true, "facts", true},
        {"its folder", "keys", true, "facts", true},
        {"a folder without prod.keys", "empty", true, "No prod.keys found in that folder.", false},
        {"a missing path", "nowhere/prod.keys", true, "No prod.keys found in that folder.", false},
        {"keys that unpack nothing", "keys", false, "Couldn't unpack the 4++ Upgrade Pack with that prod.keys file.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        TempDir dir;
        const fs::path install = dir / "install";
        fs::create_directories(install);
        write_file(dir / "keys" / "prod.keys", "keys");
        fs::create_directories(dir / "empty");
        std::vector<fs::path> recorded;
        int refreshes = 0;
        Helpers helpers;
        state::FactsHelpers facts = helpers.get();
        // The refresh is counted, and when the case says the keys unpack, it creates the unpacked
        // folder that set_dlc_keys looks for.
        facts.refresh_dlc = [&](const fs::path& folder) {
            ++refreshes;
            if (c.unpacks) fs::create_directories(folder / "data" / "dlc-romfs" / "100");
        };
        auto answer =
            state::set_dlc_keys(install, dir / c.chosen, facts,
                                [&](const fs::path&, const fs::path& keys) -> std::expected<void, std::string> {
                                    recorded.push_back(keys);
                                    return {};
                                });
        EXPECT_EQ(answer ? std::string("facts") : answer.error(), c.answer);
        // Choosing the prod.keys file itself still records its folder, dir/keys.
        EXPECT_EQ(recorded, c.recorded ? std::vector<fs::path>{dir / "keys"} : std::vector<fs::path>{});
        // Refresh runs 0 times when nothing was recorded, once when the keys unpack nothing and
        // twice when they do.
        EXPECT_EQ(refreshes, !c.recorded ? 0 : c.unpacks ? 2 : 1);
    }
}

TEST(SetDlcKeys, AFailedRecordIsTheAnswer) {
    TempDir dir;
    write_file(dir / "prod.keys", "keys");
    Helpers helpers;
    auto answer = state::set_dlc_keys(dir.path(), dir / "prod.keys", helpers.get(),
                                      [](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
                                          return std::unexpected("Permission denied (os error 13)");
                                      });
    // A failed record is returned as the answer unchanged, and the refresh never runs.
    EXPECT_EQ(answer.error(), "Permission denied (os error 13)");
    EXPECT_TRUE(helpers.refreshed.empty());
}
