// launcher.json: reading rules on real files, the exact pretty form, the
// restore of a kept build, and the icon taken out of qor.ico.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/files.h"
#include "records/records.h"
#include "state/state_file.h"
#include "state_test_support.h"

namespace qor::testing {
namespace {

// An install whose game counts as built (a plain file is enough: nothing runs it).
fs::path built_install(const Sandbox& box) {
    // Sandbox's operator/ joins onto its temporary root, so the install sits at <root>/install,
    // beside the data and home folders the Sandbox points its variables at.
    const fs::path install = box / "install";
    // Only the file being there matters; the unbuilt case below shows load_state answering null
    // and straight_to_game false when work/build/qor.exe is absent.
    write_file(install / "work" / "build" / "qor.exe", "game");
    return install;
}

// The nine members a valid object must hold, in the same order as the nine-value array form, and
// left without braces so a case can append members after a comma or cut one off.
std::string required_members(const fs::path& install) {
    return R"("install":")" + install.string() +
           R"(","mode":"folders","paths":{"base":"b.nsp"},"saves":"install","fsr":true,"dlss":false,"freeUp":false,"desktop":true,"startMenu":false)";
}

TEST(StateFileReading, FilesThatAreNotAStateCountAsNone) {
    struct Case {
        std::string name;
        std::function<std::string(const fs::path&)> content;  // none written when it gives "<absent>"
        bool valid;
    };
    // Each case changes one thing in an otherwise valid object, and `valid` says whether
    // read_state must accept it: trailing CR LF, space and tab pass but a trailing "x" fails, and
    // a null icon passes while a null mods fails.
    const std::vector<Case> cases{
        {"missing file", [](const fs::path&) { return std::string("<absent>"); }, false},
        {"empty", [](const fs::path&) { return std::string(); }, false},
        {"byte-order mark", [](const fs::path& i) { return "\xEF\xBB\xBF{" + required_members(i) + "}"; }, false},
        {"invalid UTF-8", [](const fs::path& i) { return "{" + required_members(i) + R"(,"onPlay":"h\xFFide"})"; },
         false},
        {"trailing text", [](const fs::path& i) { return "{" + required_members(i) + "} x"; }, false},
        {"trailing white space", [](const fs::path& i) { return "{" + required_members(i) + "}\r\n \t"; }, true},
        {"missing startMenu",
         [](const fs::path& i) {
             // find gives the offset of the comma before startMenu, so substr keeps exactly the
             // first eight members and the object still closes cleanly.
             std::string members = required_members(i);
             return "{" + members.substr(0, members.find(R"(,"startMenu")")) + "}";
         },
         false},
        {"null icon", [](const fs::path& i) { return "{" + required_members(i) + R"(,"icon":null})"; }, true},
        {"null mods", [](const fs::path& i) { return "{" + required_members(i) + R"(,"mods":null})"; }, false},
        {"duplicate key after null",
         [](const fs::path& i) { return "{" + required_members(i) + R"(,"icon":null,"icon":"x.png"})"; }, false},
        {"duplicate required key", [](const fs::path& i) { return "{" + required_members(i) + R"(,"fsr":true})"; },
         false},
        {"unknown keys skipped",
         [](const fs::path& i) { return "{" + required_members(i) + R"(,"extra":[1,{"a":null}]})"; }, true},
        {"non-text path slot",
         [](const fs::path& i) {
             // The 7 characters of "b.nsp" with its quotes become the digit 7, making the base
             // path a number instead of text.
             std::string m = required_members(i);
             return "{" + m.replace(m.find(R"("b.nsp")"), 7, "7") + "}";
         },
         false},
        {"array of nine",
         [](const fs::path& i) {
             // Positional form: the same nine values as the required members, with no keys, which
             // read_state accepts.
             return R"([")" + i.string() + R"(","folders",{"base":"b.nsp"},"install",true,false,false,true,false])";
         },
         true},
        {"array of eight",
         [](const fs::path& i) {
             return R"([")" + i.string() + R"(","folders",{"base":"b.nsp"},"install",true,false,false,true])";
         },
         false},
        {"array of nineteen",
         [](const fs::path& i) {
             // Nineteen values is one past the 18 fields of State named in the save_state error
             // below, so it fails even though its first nine values are well formed.
             return R"([")" + i.string() +
                    R"(","folders",{},"install",true,false,false,true,false,false,"hide",true,false,true,true,false,[],null,1])";
         },
         false},
        {"a string", [](const fs::path&) { return std::string(R"("launcher")"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Sandbox per case, so no launcher.json or install from an earlier case can be
        // read.
        Sandbox box;
        const fs::path install = built_install(box);
        const std::string content = c.content(install);
        // The "<absent>" marker leaves the file unwritten, so the missing-file case reads a data
        // folder with no launcher.json.
        if (content != "<absent>") write_file(box.launcher_json(), content);

        // read_state and the load_state command must agree: an invalid file gives no state, a null
        // answer and no jump straight to the game.
        auto state = state::read_state();
        EXPECT_EQ(state.has_value(), c.valid);
        const std::string loaded = answer_text(invoke("load_state", "{}"));
        if (!c.valid) {
            EXPECT_EQ(loaded, "null");
            EXPECT_FALSE(state::straight_to_game());
            continue;
        }
        EXPECT_EQ(state->install, install.string());
        EXPECT_EQ(state->paths, (SlotPaths{{"base", "b.nsp"}}));
        // With no icon folder in the install, load_state's compact answer must be exactly to_json
        // of the parsed state, so nothing is added or dropped on the way.
        EXPECT_EQ(loaded, compact_json(to_json(*state)));
    }
}

TEST(StateFileReading, MissingOptionalKeysTakeTheirDefaults) {
    Sandbox box;
    const fs::path install = built_install(box);
    // Only the nine required members, so every field checked below comes from its default.
    write_file(box.launcher_json(), "{" + required_members(install) + "}");
    auto state = state::read_state();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->originalsOffered);
    EXPECT_EQ(state->onPlay, "hide");
    EXPECT_TRUE(state->mods);
    EXPECT_FALSE(state->showLog);
    EXPECT_TRUE(state->controlsHint);
    EXPECT_TRUE(state->cheats);
    EXPECT_FALSE(state->straightToGame);
    EXPECT_TRUE(state->disabledMods.empty());
    EXPECT_FALSE(state->icon);
}

TEST(StateFileReading, StraightToGameNeedsTheFlagAndTheBuiltGame) {
    struct Case {
        std::string name;
        bool flag;
        bool built;
        bool expected;
    };
    // Both conditions are needed: the flag with no qor.exe under work/build gives false, as does a
    // built game without the flag.
    for (const auto& c : std::vector<Case>{{"flag and game", true, true, true},
                                           {"flag without game", true, false, false},
                                           {"game without flag", false, true, false}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // In the unbuilt case the install folder is only named, never created.
        const fs::path install = c.built ? built_install(box) : box / "install";
        write_file(box.launcher_json(),
                   "{" + required_members(install) + R"(,"straightToGame":)" + (c.flag ? "true" : "false") + "}");
        EXPECT_EQ(state::straight_to_game(), c.expected);
        // The file parses, yet an unbuilt install still makes load_state answer null.
        if (!c.built) {
            EXPECT_EQ(answer_text(invoke("load_state", "{}")), "null");
        }
    }
}

// The exact bytes save_state writes: two-space indent, ": " after each key, members in field
// order, every field written even at its default, and no final newline.
TEST(StateFileWriting, PrettyFormByteForByte) {
    Sandbox box;
    State state;
    state.install = "C:\\Games\\Zarore \xC3\xA9";  // a Windows path with a non-ASCII letter
    state.mode = "files";
    state.saves = "install";
    state.fsr = true;
    // Quote and tab must come out as \" and \t escapes, while the UTF-8 letter in install is
    // written as its raw bytes.
    state.onPlay = "keep \"quoted\"\t";
    ASSERT_TRUE(state::save_state(state));
    EXPECT_EQ(read_file(box.launcher_json()),
              "{\n"
              "  \"install\": \"C:\\\\Games\\\\Zarore \xC3\xA9\",\n"
              "  \"mode\": \"files\",\n"
              "  \"paths\": {},\n"
              "  \"saves\": \"install\",\n"
              "  \"fsr\": true,\n"
              "  \"dlss\": false,\n"
              "  \"freeUp\": false,\n"
              "  \"desktop\": false,\n"
              "  \"startMenu\": false,\n"
              "  \"originalsOffered\": false,\n"
              "  \"onPlay\": \"keep \\\"quoted\\\"\\t\",\n"
              "  \"mods\": true,\n"
              "  \"showLog\": false,\n"
              "  \"controlsHint\": true,\n"
              "  \"cheats\": true,\n"
              "  \"straightToGame\": false,\n"
              "  \"disabledMods\": [],\n"
              "  \"icon\": null\n"
              "}");
}

TEST(StateFileWriting, NestedValuesIndentByLevel) {
    Sandbox box;
    State state;
    state.paths = {{"base", "b.nsp"}};
    state.disabledMods = {"A", "B"};
    state.icon = "i.png";
    ASSERT_TRUE(state::save_state(state));
    const std::string text = read_file(box.launcher_json());
    // A nested member goes one level deeper, four spaces, and its closing brace or bracket returns
    // to two; an empty map stays {} on one line, as in the test above.
    EXPECT_NE(text.find("  \"paths\": {\n    \"base\": \"b.nsp\"\n  },\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"disabledMods\": [\n    \"A\",\n    \"B\"\n  ],\n  \"icon\": \"i.png\"\n}"),
              std::string::npos)
        << text;
}

TEST(StateFileWriting, SaveStateThroughTheDispatcher) {
    struct Case {
        std::string name;
        std::string args;
        std::string expected;
    };
    // The dispatcher takes the state as an object or as a positional array; nine values are
    // enough, and eight are rejected with the message quoted below.
    const std::string nine = R"(["/i","folders",{},"install",true,false,false,true,false])";
    const std::vector<Case> cases{
        {"array of nine", R"({"state":)" + nine + "}", "null"},
        {"array of eight", R"({"state":["/i","folders",{},"install",true,false,false,true]})",
         "err invalid args `state` for command `save_state`: invalid length 8, expected struct State with 18 elements"},
        {"missing install", R"({"state":{"mode":"m"}})",
         "err invalid args `state` for command `save_state`: missing field `install`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        EXPECT_EQ(answer_text(invoke("save_state", c.args)), c.expected);
        // The file exists afterwards only when the command answered null, so a rejected state
        // writes nothing.
        EXPECT_EQ(fs::exists(box.launcher_json()), c.expected == "null");
    }
}

TEST(StateFileWriting, StateFileVariableMovesTheFileAndItsFolderIsMade) {
    Sandbox box;
    const fs::path moved = box / "elsewhere" / "deeper" / "state.json";
    // QOR_LAUNCHER_STATE replaces the default path under the data folder, and save_state creates
    // the missing elsewhere/deeper folders.
    ScopedEnv state_file("QOR_LAUNCHER_STATE", moved.string());
    EXPECT_EQ(state::state_file_path(), moved);
    ASSERT_TRUE(state::save_state(State{}));
    EXPECT_TRUE(fs::is_regular_file(moved));
    EXPECT_FALSE(fs::exists(box.launcher_json()));
}

TEST(StateFileWriting, UnwritablePlaceAnswersTheSystemText) {
    Sandbox box;
    write_file(box / "a-file", "x");
    // A regular file used as a parent folder, so writing fails and the answer carries the system's
    // own message, here ENOTDIR.
    ScopedEnv state_file("QOR_LAUNCHER_STATE", (box / "a-file" / "launcher.json").string());
    EXPECT_EQ(answer_text(invoke("save_state", R"({"state":["/i","m",{},"s",true,true,true,true,true]})")),
              "err Not a directory (os error 20)");
    // An empty variable gives an empty path, which the system reports as missing, ENOENT, instead
    // of the default file being used.
    ScopedEnv empty("QOR_LAUNCHER_STATE", "");
    EXPECT_EQ(answer_text(invoke("save_state", R"({"state":["/i","m",{},"s",true,true,true,true,true]})")),
              "err No such file or directory (os error 2)");
}

// ---- The restore of a kept build ----

struct KeptBuild {
    // Members initialise in declaration order, so box must come before install and install before
    // work, since each is built from the one before.
    Sandbox box;
    fs::path install = box / "install";
    fs::path work = install / "work";

    // A broken build in work/build and work/shaders beside a kept one in work/previous, plus a
    // saved state naming the install so load_state has an install to restore.
    KeptBuild() {
        write_file(work / "previous" / "build" / "qor.exe", "previous game");
        write_file(work / "previous" / "build" / "game.dll", "previous dll");
        write_file(work / "previous" / "build" / "data" / "x.bin", "previous data");
        write_file(work / "previous" / "shaders" / "glsl" / "new.glsl", "previous shader");
        write_file(work / "build" / "game.dll", "broken dll");
        write_file(work / "build" / "data" / "stale.bin", "stale");
        // Present only in the broken build, so it shows which entries survive when the kept build
        // is restored.
        write_file(work / "build" / "build_notes.txt", "kept");
        write_file(work / "shaders" / "glsl" / "old.glsl", "broken shader");
        State state;
        state.install = install.string();
        state.mode = "folders";
        state.saves = "install";
        EXPECT_TRUE(state::save_state(state));
    }
};

TEST(KeptBuildRestore, EntriesReplaceTheirNamesakesAndPreviousGoes) {
    KeptBuild kept;
    // The state file's bytes before loading, to prove that the restore leaves launcher.json
    // untouched.
    const std::string before = read_file(kept.box.launcher_json());
    const std::string answer = answer_text(invoke("load_state", "{}"));
    EXPECT_NE(answer.find("\"install\":\"" + kept.install.string() + "\""), std::string::npos) << answer;
    EXPECT_EQ(read_file(kept.work / "build" / "qor.exe"), "previous game");
    EXPECT_EQ(read_file(kept.work / "build" / "game.dll"), "previous dll");
    EXPECT_EQ(read_file(kept.work / "build" / "data" / "x.bin"), "previous data");
    EXPECT_FALSE(fs::exists(kept.work / "build" / "data" / "stale.bin"));  // the folder was replaced whole
    // Entries with no namesake in previous/build stay; only the names previous holds are replaced.
    EXPECT_EQ(read_file(kept.work / "build" / "build_notes.txt"), "kept");
    EXPECT_EQ(read_file(kept.work / "shaders" / "glsl" / "new.glsl"), "previous shader");
    EXPECT_FALSE(fs::exists(kept.work / "shaders" / "glsl" / "old.glsl"));
    // Once its entries have moved, the previous folder itself is gone.
    EXPECT_FALSE(fs::exists(kept.work / "previous"));
    EXPECT_EQ(read_file(kept.box.launcher_json()), before);
}

TEST(KeptBuildRestore, NothingMovesWhileABuildRuns) {
    KeptBuild kept;
    // A Running marked busy stands for a build in progress; the answer is null because the
    // unrestored install has no qor.exe in work/build.
    auto running = std::make_shared<Running>();
    running->busy = true;
    EXPECT_EQ(answer_text(invoke("load_state", "{}", running)), "null");
    EXPECT_TRUE(fs::exists(kept.work / "previous" / "build" / "qor.exe"));
    EXPECT_FALSE(fs::exists(kept.work / "build" / "qor.exe"));
    EXPECT_EQ(read_file(kept.work / "build" / "game.dll"), "broken dll");
}

TEST(KeptBuildRestore, NoKeptGameMeansNoRestoreAndNoRecord) {
    KeptBuild kept;
    // Without previous/build/qor.exe the kept build does not count, so nothing moves and, with no
    // game in work/build either, load_state answers null.
    fs::remove(kept.work / "previous" / "build" / "qor.exe");
    EXPECT_EQ(answer_text(invoke("load_state", "{}")), "null");
    EXPECT_EQ(read_file(kept.work / "build" / "game.dll"), "broken dll");
    EXPECT_TRUE(fs::exists(kept.work / "previous" / "build" / "game.dll"));
}

// ---- The icon ----

std::string u16le(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Low 16 bits first, each half as two little-endian bytes: 0x00010026 gives 26 00 01 00.
std::string u32le(std::uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }

// An eight-byte signature, with its length given explicitly, followed by filler; the extraction
// checks below only look at those first eight bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-the-rest";

// The two directory-entry fields the extraction reads; ico() zero-fills the other eight bytes of
// each entry.
struct IcoEntry {
    std::uint32_t size;
    std::uint32_t offset;
};

// An ICO: header (reserved, type 1, count), 16-byte entries whose size and
// offset are as given, then the body bytes.
std::string ico(unsigned count, const std::vector<IcoEntry>& entries, const std::string& body) {
    // The 6-byte header; count is written apart from entries.size(), so a header can claim more
    // entries than follow.
    std::string bytes = u16le(0) + u16le(1) + u16le(count);
    for (const auto& e : entries)
        bytes += std::string(8, '\0')  // width, height, colours, reserved, planes, bits
                 + u32le(e.size) + u32le(e.offset);
    return bytes + body;
}

TEST(IconImage, PicturesAndIcoDirectories) {
    const std::string bmp = "BM-not-a-png-image";
    // 6 header bytes plus two 16-byte entries, so the first image's bytes start at offset 38.
    const std::uint32_t two_entries_end = 6 + 32;
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;  // in work/icon
        std::string expected;  // file name answered, "" for none
        std::string png_written;  // icon.png's bytes afterwards
    };
    // Preference runs icon.jpg, then icon.png, then a PNG taken out of qor.ico; when the .ico
    // yields no PNG, the .ico itself is answered and no icon.png is written.
    const std::vector<Case> cases{
        {"jpg first", {{"icon.jpg", "j"}, {"icon.png", "p"}, {"qor.ico", "i"}}, "icon.jpg", "p"},
        {"png second", {{"icon.png", "p"}, {"qor.ico", "i"}}, "icon.png", "p"},
        {"nothing", {}, "", ""},
        {"second entry is a PNG",
         {{"qor.ico",
           ico(2,
               {{static_cast<std::uint32_t>(bmp.size()), two_entries_end},
                {static_cast<std::uint32_t>(kPng.size()), two_entries_end + static_cast<std::uint32_t>(bmp.size())}},
               bmp + kPng)}},
         "icon.png",
         kPng},
        {"offset plus size wraps in 32 bits", {{"qor.ico", ico(1, {{0x20, 0xFFFFFFF0u}}, kPng)}}, "qor.ico", ""},
        {"size past the end", {{"qor.ico", ico(1, {{1000, 22}}, kPng)}}, "qor.ico", ""},
        {"count larger than the entries",
         {{"qor.ico", ico(40, {{static_cast<std::uint32_t>(kPng.size()), 22}}, kPng)}},
         "icon.png",
         kPng},
        {"fewer than 8 bytes at the offset", {{"qor.ico", ico(1, {{4, 24}}, "xx\x89PNG")}}, "qor.ico", ""},
        {"shorter than 22 bytes", {{"qor.ico", std::string("\0\0\1\0\1\0", 6)}}, "qor.ico", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "work" / "icon";
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.files) write_file(folder / name, bytes);
        // In the wrap case, 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits is 0x10 and
        // would look inside the file; the expected answer shows the entry is refused instead.
        auto icon = state::find_icon_image(folder);
        if (c.expected.empty()) {
            EXPECT_FALSE(icon);
            continue;
        }
        ASSERT_TRUE(icon);
        EXPECT_EQ(*icon, folder / c.expected);
        // An empty png_written means nothing was extracted, so icon.png must not have been
        // created.
        if (c.png_written.empty()) {
            EXPECT_FALSE(fs::exists(folder / "icon.png"));
        } else {
            EXPECT_EQ(read_file(folder / "icon.png"), c.png_written);
        }
    }
}

// A qor.ico whose second entry is a PNG.
std::string ico_bytes_with_png() {
    // First entry 3 bytes at offset 38 (the "BMP" filler), second the PNG at 41 = 38 + 3.
    return ico(2, {{3, 38}, {static_cast<std::uint32_t>(kPng.size()), 41}}, "BMP" + kPng);
}

TEST(IconImage, FilledInOnLoadButNeverWrittenBack) {
    struct Case {
        std::string name;
        std::string stored_icon;  // "null" or a JSON string
        std::string expected;  // the answered icon, JSON
    };
    for (const auto& c :
         std::vector<Case>{{"empty icon", "null", "<png>"}, {"icon already set", R"("/gone.png")", R"("/gone.png")"}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path install = built_install(box);
        write_file(install / "work" / "icon" / "qor.ico",
                   ico(2, {{3, 38}, {static_cast<std::uint32_t>(kPng.size()), 41}}, "BMP" + kPng));
        const std::string file = "{" + required_members(install) + R"(,"icon":)" + c.stored_icon + "}";
        write_file(box.launcher_json(), file);
        const std::string expected =
            c.expected == "<png>" ? "\"" + (install / "work" / "icon" / "icon.png").string() + "\"" : c.expected;
        const std::string answer = answer_text(invoke("load_state", "{}"));
        EXPECT_TRUE(answer.ends_with(R"("icon":)" + expected + "}")) << answer;
        // Either way launcher.json keeps the bytes written, so the filled-in icon exists only in
        // the answer.
        EXPECT_EQ(read_file(box.launcher_json()), file);
    }
}

TEST(IconImage, AnIcoThatIsNoFileToReadIsAnsweredAsItIs) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"a named pipe", [](const fs::path& ico) { ASSERT_EQ(::mkfifo(ico.c_str(), 0600), 0); }},
        {"a link to a device", [](const fs::path& ico) { fs::create_symlink("/dev/zero", ico); }},
        {"3 GB, nearly all holes",
         [](const fs::path& ico) {
             write_file(ico, ico_bytes_with_png());
             // Grown to 3 << 30 bytes as a mostly sparse file: the PNG entry is at its start, but
             // the expected answer is the .ico itself with no icon.png written.
             fs::resize_file(ico, std::uint64_t{3} << 30);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path install = built_install(box);
        const fs::path ico = install / "work" / "icon" / "qor.ico";
        fs::create_directories(ico.parent_path());
        c.make(ico);
        write_file(box.launcher_json(), "{" + required_members(install) + "}");
        // The blocked flag must stay false: load_state has to finish without waiting on the ico,
        // answering its path as the icon.
        const auto loaded = run_unblocking(ico, [] { return answer_text(invoke("load_state", "{}")); });
        EXPECT_FALSE(loaded.blocked) << "load_state waited on the icon";
        EXPECT_TRUE(loaded.result.ends_with(R"("icon":")" + ico.string() + "\"}")) << loaded.result;
        EXPECT_FALSE(fs::exists(ico.parent_path() / "icon.png"));
    }
}

}  // namespace
}  // namespace qor::testing
