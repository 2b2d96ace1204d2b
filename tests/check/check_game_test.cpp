// check_game and extracted_files through the real dispatcher, on dumps the
// generator writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "check/check_rows.h"
#include "dump_maker.h"
#include "recording_host.h"

namespace qor::check {

// Lets gtest print a CheckRow as "label / state / detail" when an EXPECT_EQ on row vectors fails.
// It is defined in qor::check so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const CheckRow& row) {
    return out << row.label << " / " << row.state << " / " << row.detail;
}

namespace {

using testing::entry;
using testing::nsp;
using testing::TempDir;
using testing::ticket_entry;
using testing::write_file;
using testing::xci;

// Rights IDs for the tickets of the base and the update. Their first 16 characters are the title
// IDs that kBaseOk and kUpdateOk print.
const std::string kBaseRights = "0100F2C0DEBA0000000000000000000B";
const std::string kUpdateRights = "0100F2C0DEBA0800000000000000000B";
// run_cases appends this row to every expected answer, so no Case lists it.
const CheckRow kVersion{"Version", "ok", "Checked exactly while building (the game code's hash)"};
// The DLC row expected whenever no DLC folder is chosen, or the chosen path is an empty text.
const CheckRow kNoDlc{"DLC", "ok", "None chosen. You can add it later without rebuilding"};

// A container's entry list: a ticket file named after the rights ID, plus a cnmt metadata entry
// carrying the title ID. In the cases, key type 1 makes the base need a title.keys line, and
// both.nsp with key type 0 needs none.
Json titled(const std::string& rights, int key_type, const std::string& title) {
    return Json::array({ticket_entry(rights + ".tik", 0x10004, key_type), entry("meta.cnmt.xml", "cnmt", title)});
}

// A folder of every dump file the cases use, written when a test starts.
class Dumps {
public:
    // Runs every recipe into the test's own fresh TempDir. Container recipes only queue their spec
    // in the batch, which batch.write() writes at the end. Folder and pipe recipes touch the disk
    // at once.
    Dumps() {
        testing::DumpBatch batch;
        for (const auto& [name, recipe] : recipes()) recipe(dir_ / name, batch);
        batch.write();
    }
    // An unknown name records a non-fatal failure but still returns a path. A typo therefore shows
    // up both as its own failure and as a path that doesn't exist.
    fs::path operator[](const std::string& name) const {
        EXPECT_TRUE(recipes().contains(name)) << name;
        return dir_ / name;
    }
    std::string text(const std::string& name) const { return (*this)[name].string(); }
    const fs::path& root() const { return dir_.path(); }

private:
    using Recipe = std::function<void(const fs::path&, testing::DumpBatch&)>;
    // The spec is copied into the lambda, so the recipe keeps no reference to the table's
    // temporaries.
    static Recipe container(Json spec) {
        return [spec](const fs::path& path, testing::DumpBatch& batch) { batch.add(path, spec); };
    }
    // Creates the folder even for an empty list, which is how "keys empty" and "romfs empty" exist
    // as empty folders.
    static Recipe folder(std::vector<std::pair<std::string, std::string>> files) {
        return [files](const fs::path& path, testing::DumpBatch&) {
            fs::create_directories(path);
            for (const auto& [name, bytes] : files) write_file(path / name, bytes);
        };
    }
    // Writes one add-on NSP per (index, copy) pair, named "addon <index>-<copy>.nsp". Two copies
    // of index 5 therefore get two distinct file names.
    static Recipe addons(std::vector<std::pair<int, int>> index_copy) {
        return [index_copy](const fs::path& path, testing::DumpBatch& batch) {
            for (auto [index, copy] : index_copy)
                batch.add(path / ("addon " + std::to_string(index) + "-" + std::to_string(copy) + ".nsp"),
                          testing::addon(index, copy));
        };
    }
    // A named pipe that no one writes to.
    static Recipe pipe(std::string name) {
        // Nobody ever writes to the FIFO, so a reader that opened it and waited for data would
        // hang. The cases expect a plain "isn't an NSP or XCI" or "needs title.keys" row instead.
        // ASSERT_EQ here leaves only this lambda on failure.
        return [name](const fs::path& path, testing::DumpBatch&) {
            fs::create_directories(path);
            ASSERT_EQ(::mkfifo((path / name).c_str(), 0600), 0);
        };
    }
    // A function-local static, so the table is built once per process and shared by every Dumps.
    // Some keys hold a '/', such as "copy/both.nsp", which gives the same bytes under a second
    // path. The case "one file holding both IDs" uses this to show that equal content at different
    // paths is not taken as the same file.
    static const std::map<std::string, Recipe>& recipes() {
        static const std::map<std::string, Recipe> table = {
            {"base.nsp", container(nsp(titled(kBaseRights, 1, "0100F2C0DEBA0000")))},
            {"update.nsp", container(nsp(titled(kUpdateRights, 1, "0100F2C0DEBA0800")))},
            {"both.nsp", container(nsp(Json::array({ticket_entry(kUpdateRights + ".tik", 0x10000, 0),
                                                     entry("x.cnmt.xml", "cnmt", "0100F2C0DEBA0000")})))},
            {"copy/both.nsp", container(nsp(Json::array({ticket_entry(kUpdateRights + ".tik", 0x10000, 0),
                                                          entry("x.cnmt.xml", "cnmt", "0100F2C0DEBA0000")})))},
            {"copy/Tamberlin [v0].nsp", container(nsp(Json::array()))},
            {"copy/Tamberlin [v131072].nsp", container(nsp(Json::array()))},
            {"odd ticket.nsp", container(nsp(Json::array({ticket_entry(kBaseRights + ".tik", 0x20000, 0)})))},
            {"big ticket.nsp", container(nsp(Json::array({ticket_entry(kBaseRights + ".tik", 0x10000, 0, 4097)})))},
            {"stranger.nsp", container(nsp(titled("01000000000100000000000000000000", 0, "0100000000010000")))},
            {"card.xci", container(xci(titled(kBaseRights, 1, "0100F2C0DEBA0000")))},
            {"card front.xci", container(xci(Json::array(), true))},
            {"card broken.xci", container(Json{{"kind", "xci"}, {"root", {"update", "normal"}}})},
            {"damaged.nsp", container(Json{{"kind", "raw"}, {"pieces", {{{"at", 0}, {"text", "PFS0 and then nothing"}}}}})},
            {"Tamberlin [v0].nsp", container(nsp(Json::array()))},
            {"Tamberlin [v131072].nsp", container(nsp(Json::array()))},
            {"Tamberlin [v].nsp", container(nsp(Json::array()))},
            {"Tamberlin [v12.nsp", container(nsp(Json::array()))},
            {"keys empty", folder({})},
            {"keys prod", folder({{"prod.keys", "header_key = 00\n"}})},
            {"keys all", folder({{"prod.keys", "k"}, {"title.keys", kBaseRights + " = 11\r\n" + kUpdateRights + " = 22\n"}})},
            {"keys lower", folder({{"prod.keys", "k"}, {"title.keys", "0100f2c0deba0000000000000000000b=1\n0100f2c0deba0800000000000000000b=2"}})},
            {"keys one", folder({{"prod.keys", "k"}, {"title.keys", kUpdateRights + " = 22\n"}})},
            {"keys blank title", folder({{"prod.keys", "k"}, {"title.keys", ""}})},
            {"keys not text", folder({{"prod.keys", "k"}, {"title.keys", kBaseRights + "\xff\xfe\n"}})},
            {"keys pipe", [](const fs::path& p, testing::DumpBatch& batch) {
                 // The pipe stands in for title.keys beside a real prod.keys, so only the
                 // title.keys reading has to cope with the pipe.
                 pipe("title.keys")(p, batch);
                 write_file(p / "prod.keys", "k");
             }},
            {"pipes", pipe("base.nsp")},
            {"dlc pipe", pipe("a.nsp")},
            {"keys prod folder", [](const fs::path& p, testing::DumpBatch&) { fs::create_directories(p / "prod.keys"); }},
            {"dlc two copies", addons({{5, 0}, {5, 1}})},
            {"dlc upgrade", addons({{100, 0}, {2, 0}, {3, 4}})},
            {"dlc text only", folder({{"readme.txt", "hi"}})},
            {"dlc unknown", [](const fs::path& p, testing::DumpBatch& batch) { batch.add(p / "stranger.NSP", nsp(Json::array())); }},
            {"dlc all", addons({{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {10, 0}, {11, 0}, {12, 0},
                                {13, 0}, {14, 0}, {100, 0}})},
            {"exefs", folder({{"main", "code"}, {"sdk", "sdk"}})},
            {"exefs main only", folder({{"main", "code"}})},
            {"exefs sdk folder", [](const fs::path& p, testing::DumpBatch&) {
                 write_file(p / "main", "code");
                 // sdk exists only as a folder, and the case expects "No main and sdk": a folder
                 // named sdk doesn't count.
                 fs::create_directories(p / "sdk");
             }},
            {"romfs", folder({{"a.bin", std::string(12000, 'a')}, {"sub/b.bin", std::string(345, 'b')}})},
            {"romfs plus one", folder({{"a.bin", std::string(12000, 'a')}, {"b", std::string(345, 'b')}, {"c", "c"}})},
            {"romfs empty", folder({})},
            {"romfs with a link", [](const fs::path& p, testing::DumpBatch&) {
                 // a link inside counts as one file of its own size (its target's text) and is not entered
                 write_file(p.parent_path() / "elsewhere" / "big", std::string(5000, 'x'));
                 // Sizes add up to the same 12345 bytes as the "romfs" folder (12000 + 345). The
                 // link counts as the length of its target text "../elsewhere", which is 12
                 // characters, so 12333 + 12 = 12345 across 2 files. The 5000-byte file behind the
                 // link adds nothing.
                 write_file(p / "a.bin", std::string(12345 - 12, 'a'));
                 // The target is relative to the link's folder, so it resolves to the sibling
                 // "elsewhere" written just above.
                 fs::create_directory_symlink("../elsewhere", p / "link");
             }},
        };
        return table;
    }

    // Owns the root of every dump path, so the files live exactly as long as this Dumps.
    TempDir dir_;
};

// Sends check_game through the real dispatcher with a fresh host, and allows 60 seconds for the
// answer. The answer is a JSON array of rows. On an error the failure is recorded and an empty
// list returned, so the caller's comparison also fails and shows what was expected.
std::vector<CheckRow> rows_of(const std::string& command_args) {
    RecordingHost host;
    auto answer =
        invoke_and_wait(host, std::make_shared<Running>(), "check_game", command_args, std::chrono::seconds(60));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    std::vector<CheckRow> rows;
    if (!answer) return rows;
    for (const auto& row : Json::parse(*answer))
        rows.push_back({row.at("label").get<std::string>(), row.at("state").get<std::string>(),
                        row.at("detail").get<std::string>()});
    return rows;
}

// Wraps the request as {"req": {"mode": ..., "paths": {...}}}. An empty map sends an empty paths
// object, which the "nothing chosen" cases rely on.
std::vector<CheckRow> check(const std::string& mode, const std::map<std::string, std::string>& paths) {
    return rows_of(Json{{"req", {{"mode", mode}, {"paths", paths}}}}.dump());
}

struct Case {
    std::string what;
    std::map<std::string, std::string> paths;
    std::vector<CheckRow> rows;  // Version comes last in every answer
};

// kVersion is appended here, so every row list in a Case leaves it out.
void run_cases(const std::string& mode, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = c.rows;
        expected.push_back(kVersion);
        EXPECT_EQ(check(mode, c.paths), expected);
    }
}

// Rows shared by the tests below. Label, state and detail are all compared exactly, including the
// middle-dot characters.
const CheckRow kChooseBase{"Base game", "bad", "Choose the base game"};
const CheckRow kChooseUpdate{"Update", "bad", "Choose the 2.2.0 update NSP"};
const CheckRow kChooseKeys{"Keys", "bad", "Choose the folder with prod.keys"};
const CheckRow kBaseOk{"Base game", "ok", "Tamberlin 4++ \u00b7 0100F2C0DEBA0000"};
const CheckRow kUpdateOk{"Update", "ok", "An update of this game \u00b7 0100F2C0DEBA0800"};
const CheckRow kKeysFound{"Keys", "ok", "prod.keys found"};
const CheckRow kKeysAll{"Keys", "ok", "prod.keys and the title keys these files need"};
const CheckRow kKeysNeedTitle{"Keys", "bad", "The NSP files also need title.keys in that folder"};
const CheckRow kNoProdKeys{"Keys", "bad", "No prod.keys in that folder"};
const CheckRow kBaseUnknown{"Base game", "warn", "No ticket or metadata to check it by: checked while building"};
const CheckRow kUpdateUnknown{"Update", "warn", "No ticket or metadata to check it by: checked while building"};

// Covers the Base game and Update rows in files mode. Answers come in the order Base game, Update,
// Keys, DLC, Version. The paths given to a slot name the file, but its contents decide the row.
// Where a file gives nothing to check it by, the row falls back to the name's [v...] tag.
// Malformed tags such as "[v]" and "[v12" only give the warn row.
TEST(CheckGame, BaseAndUpdateRows) {
    Dumps d;
    // A symlink to base.nsp. Choosing it as the update must be caught as the same file, so links
    // are followed before paths are compared.
    fs::create_symlink(d["base.nsp"], d.root() / "alias.nsp");
    const std::vector<Case> cases = {
        {"nothing chosen", {}, {kChooseBase, kChooseUpdate, kChooseKeys, kNoDlc}},
        {"empty texts are not chosen",
         {{"base", ""}, {"update", ""}, {"keys", ""}, {"dlc", ""}},
         {kChooseBase, kChooseUpdate, kChooseKeys, kNoDlc}},
        {"base and update right",
         {{"base", d.text("base.nsp")}, {"update", d.text("update.nsp")}},
         {kBaseOk, kUpdateOk, kChooseKeys, kNoDlc}},
        {"swapped",
         {{"base", d.text("update.nsp")}, {"update", d.text("base.nsp")}},
         {{"Base game", "bad", "This is the update. Choose the base game ([v0]) here"},
          {"Update", "bad", "This is the base game. Choose the 2.2.0 update here"},
          kChooseKeys,
          kNoDlc}},
        {"one file holding both IDs passes in each slot",
         {{"base", d.text("both.nsp")}, {"update", d.text("copy/both.nsp")}},
         {kBaseOk, kUpdateOk, kChooseKeys, kNoDlc}},
        {"same file through a link",
         {{"base", d.text("base.nsp")}, {"update", (d.root() / "alias.nsp").string()}, {"keys", d.text("keys prod")}},
         {{"Base game", "bad", "The same file is chosen as the update. Choose the base game ([v0]) here"},
          {"Update", "bad", "The same file is chosen as the base game. Choose the 2.2.0 update here"},
          kKeysFound,
          kNoDlc}},
        {"same missing file, same text",
         {{"base", "/nowhere/x.nsp"}, {"update", "/nowhere/x.nsp"}},
         {{"Base game", "bad", "The same file is chosen as the update. Choose the base game ([v0]) here"},
          {"Update", "bad", "The same file is chosen as the base game. Choose the 2.2.0 update here"},
          kChooseKeys,
          kNoDlc}},
        {"another game",
         {{"base", d.text("stranger.nsp")}, {"update", d.text("update.nsp")}},
         {{"Base game", "bad", "This NSP isn't Tamberlin 4++"}, kUpdateOk, kChooseKeys, kNoDlc}},
        {"a path through a file",
         {{"update", d.text("update.nsp") + "/x"}},
         {kChooseBase,
          {"Update", "bad", "This file can't be used: can't open it (Not a directory (os error 20))"},
          kChooseKeys,
          kNoDlc}},
        {"another game as the update",
         {{"update", d.text("stranger.nsp")}},
         {kChooseBase, {"Update", "bad", "This NSP isn't an update of Tamberlin 4++"}, kChooseKeys, kNoDlc}},
        {"damaged and missing",
         {{"base", d.text("damaged.nsp")}, {"update", (d.root() / "gone.nsp").string()}},
         {{"Base game", "bad", "This file can't be used: it isn't an NSP or XCI"},
          {"Update", "bad", "This file can't be used: can't open it (No such file or directory (os error 2))"},
          kChooseKeys,
          kNoDlc}},
        {"a named pipe as the base",
         {{"base", d.text("pipes") + "/base.nsp"}},
         {{"Base game", "bad", "This file can't be used: it isn't an NSP or XCI"}, kChooseUpdate, kChooseKeys, kNoDlc}},
        {"a folder as the base",
         {{"base", d.text("keys empty")}},
         {{"Base game", "bad", "This file can't be used: can't open it (Is a directory (os error 21))"},
          kChooseUpdate,
          kChooseKeys,
          kNoDlc}},
        {"xci without update",
         {{"base", d.text("card.xci")}},
         {{"Base game", "ok", "Game card image (XCI)"},
          {"Update", "warn", "None chosen: fine if your XCI includes 2.2.0 (checked while building)"},
          kChooseKeys,
          kNoDlc}},
        {"xci behind 0x1000 bytes",
         {{"base", d.text("card front.xci")}, {"keys", d.text("keys prod")}},
         {{"Base game", "ok", "Game card image (XCI)"},
          {"Update", "warn", "None chosen: fine if your XCI includes 2.2.0 (checked while building)"},
          kKeysFound,
          kNoDlc}},
        {"xci with update",
         {{"base", d.text("card.xci")}, {"update", d.text("update.nsp")}, {"keys", d.text("keys all")}},
         {{"Base game", "ok", "Game card image (XCI)"}, kUpdateOk, kKeysAll, kNoDlc}},
        {"broken xci without update",
         {{"base", d.text("card broken.xci")}},
         {{"Base game", "bad", "This file can't be used: it has no game partition"},
          kChooseUpdate,
          kChooseKeys,
          kNoDlc}},
        {"[v0] tag",
         {{"base", d.text("Tamberlin [v0].nsp")}, {"update", d.text("copy/Tamberlin [v0].nsp")}},
         {kBaseUnknown,
          {"Update", "bad", "Its name says it's the base game. Choose the 2.2.0 update here"},
          kChooseKeys,
          kNoDlc}},
        {"[v131072] tag",
         {{"base", d.text("Tamberlin [v131072].nsp")}, {"update", d.text("copy/Tamberlin [v131072].nsp")}},
         {{"Base game", "bad", "Its name says it's an update. Choose the base game ([v0]) here"},
          kUpdateUnknown,
          kChooseKeys,
          kNoDlc}},
        {"[v] tag",
         {{"base", d.text("Tamberlin [v].nsp")}, {"update", d.text("Tamberlin [v12.nsp")}},
         {kBaseUnknown, kUpdateUnknown, kChooseKeys, kNoDlc}},
        {"[v12 tag",
         {{"base", d.text("Tamberlin [v12.nsp")}, {"update", d.text("Tamberlin [v].nsp")}},
         {kBaseUnknown, kUpdateUnknown, kChooseKeys, kNoDlc}},
    };
    run_cases("files", cases);
}

// Covers the Keys row. Keys are counted per ticket that needs one, not per distinct rights ID.
// base.nsp and "big ticket.nsp" both carry kBaseRights, and "keys one" holds only the update key,
// so 2 are missing.
TEST(CheckGame, KeysRow) {
    Dumps d;
    auto base = d.text("base.nsp");
    auto update = d.text("update.nsp");
    const std::vector<Case> cases = {
        {"every needed key",
         {{"base", base}, {"update", update}, {"keys", d.text("keys all")}},
         {kBaseOk, kUpdateOk, kKeysAll, kNoDlc}},
        {"lines in lower case",
         {{"base", base}, {"update", update}, {"keys", d.text("keys lower")}},
         {kBaseOk, kUpdateOk, kKeysAll, kNoDlc}},
        {"one key missing",
         {{"base", base}, {"update", update}, {"keys", d.text("keys one")}},
         {kBaseOk, kUpdateOk, {"Keys", "bad", "title.keys lacks 1 key(s) these files need"}, kNoDlc}},
        {"the same rights ID twice counts twice",
         {{"base", base}, {"update", d.text("big ticket.nsp")}, {"keys", d.text("keys one")}},
         {kBaseOk,
          {"Update", "bad", "This is the base game. Choose the 2.2.0 update here"},
          {"Keys", "bad", "title.keys lacks 2 key(s) these files need"},
          kNoDlc}},
        {"no title.keys",
         {{"base", base}, {"update", update}, {"keys", d.text("keys prod")}},
         {kBaseOk, kUpdateOk, kKeysNeedTitle, kNoDlc}},
        {"title.keys a named pipe",
         {{"base", base}, {"keys", d.text("keys pipe")}},
         {kBaseOk, kChooseUpdate, kKeysNeedTitle, kNoDlc}},
        {"empty title.keys",
         {{"base", base}, {"keys", d.text("keys blank title")}},
         {kBaseOk, kChooseUpdate, kKeysNeedTitle, kNoDlc}},
        {"title.keys not text",
         {{"base", base}, {"keys", d.text("keys not text")}},
         {kBaseOk, kChooseUpdate, kKeysNeedTitle, kNoDlc}},
        {"a ticket over 4096 bytes needs a key",
         {{"base", d.text("big ticket.nsp")}, {"keys", d.text("keys all")}},
         {kBaseOk, kChooseUpdate, kKeysAll, kNoDlc}},
        {"a ticket of an unknown signature type needs a key",
         {{"base", d.text("odd ticket.nsp")}, {"keys", d.text("keys prod")}},
         {kBaseOk, kChooseUpdate, kKeysNeedTitle, kNoDlc}},
        {"common-key tickets need nothing",
         {{"base", d.text("both.nsp")}, {"keys", d.text("keys prod")}},
         {kBaseOk, kChooseUpdate, kKeysFound, kNoDlc}},
        {"xci tickets count",
         {{"base", d.text("card.xci")}, {"keys", d.text("keys prod")}},
         {{"Base game", "ok", "Game card image (XCI)"},
          {"Update", "warn", "None chosen: fine if your XCI includes 2.2.0 (checked while building)"},
          kKeysNeedTitle,
          kNoDlc}},
        {"no prod.keys", {{"keys", d.text("keys empty")}}, {kChooseBase, kChooseUpdate, kNoProdKeys, kNoDlc}},
        {"prod.keys is a folder",
         {{"keys", d.text("keys prod folder")}},
         {kChooseBase, kChooseUpdate, kNoProdKeys, kNoDlc}},
        {"keys folder missing",
         {{"keys", (d.root() / "gone").string()}},
         {kChooseBase, kChooseUpdate, kNoProdKeys, kNoDlc}},
    };
    run_cases("files", cases);
}

// 3 << 30 is 3221225472 bytes. The line the base needs comes first, yet the expected row is
// kKeysNeedTitle, so a file this large is treated as unreadable and never scanned for its first
// line.
TEST(CheckGame, AHugeTitleKeysCountsAsUnreadable) {
    Dumps d;
    TempDir keys;
    write_file(keys / "prod.keys", "k");
    // Its first line holds the key the base needs; the rest is 3 GB of holes.
    write_file(keys / "title.keys", kBaseRights + " = 11\n");
    // resize_file pads with zero bytes past the first line. On most file systems these are holes,
    // so the test doesn't write 3 GB.
    fs::resize_file(keys / "title.keys", std::uint64_t{3} << 30);
    run_cases("files", {{"3 GB title.keys",
                         {{"base", d.text("base.nsp")}, {"keys", keys.path().string()}},
                         {kBaseOk, kChooseUpdate, kKeysNeedTitle, kNoDlc}}});
}

// Covers the DLC row. "dlc all" holds 13 distinct indexes, hence "13 of 13". "dlc upgrade" holds 3
// and gets the upgrade note only while no keys folder is chosen. Files that aren't known add-ons
// are counted as "not recognised" rather than failing the row. This includes a FIFO named .nsp and
// an unknown .NSP.
TEST(CheckGame, DlcRow) {
    Dumps d;
    const std::string upgrade_note = " \u00b7 Tamberlin 4++ Upgrade needs prod.keys (choose Keys folder or add later)";
    const std::vector<Case> cases = {
        {"two copies of one add-on",
         {{"dlc", d.text("dlc two copies")}},
         {kChooseBase,
          kChooseUpdate,
          kChooseKeys,
          {"DLC", "ok", "1 of 13 add-ons found and checked \u00b7 1 not recognised (left out)"}}},
        {"upgrade pack without keys",
         {{"dlc", d.text("dlc upgrade")}},
         {kChooseBase, kChooseUpdate, kChooseKeys, {"DLC", "warn", "3 of 13 add-ons found" + upgrade_note}}},
        {"upgrade pack with keys",
         {{"keys", d.text("keys prod")}, {"dlc", d.text("dlc upgrade")}},
         {kChooseBase, kChooseUpdate, kKeysFound, {"DLC", "ok", "3 of 13 add-ons found and checked"}}},
        {"every add-on",
         {{"keys", d.text("keys prod")}, {"dlc", d.text("dlc all")}},
         {kChooseBase, kChooseUpdate, kKeysFound, {"DLC", "ok", "13 of 13 add-ons found and checked"}}},
        {"a named pipe named .nsp",
         {{"dlc", d.text("dlc pipe")}},
         {kChooseBase,
          kChooseUpdate,
          kChooseKeys,
          {"DLC", "warn", "No known add-ons of this game in that folder \u00b7 1 not recognised (left out)"}}},
        {"no nsp files",
         {{"dlc", d.text("dlc text only")}},
         {kChooseBase, kChooseUpdate, kChooseKeys, {"DLC", "warn", "No NSP files in that folder"}}},
        {"only unknown files",
         {{"dlc", d.text("dlc unknown")}},
         {kChooseBase,
          kChooseUpdate,
          kChooseKeys,
          {"DLC", "warn", "No known add-ons of this game in that folder \u00b7 1 not recognised (left out)"}}},
        {"folder missing",
         {{"dlc", (d.root() / "gone").string()}},
         {kChooseBase, kChooseUpdate, kChooseKeys, {"DLC", "bad", "Can't open the DLC folder"}}},
        {"a file, not a folder",
         {{"dlc", d.text("base.nsp")}},
         {kChooseBase, kChooseUpdate, kChooseKeys, {"DLC", "bad", "Can't open the DLC folder"}}},
    };
    run_cases("files", cases);
}

// Folder mode checks ExeFS and RomFS instead of base and update. Its Keys row appears only when a
// keys path is given, unlike files mode, where kChooseKeys always shows. A missing RomFS folder
// gives the same "That folder is empty" row as an empty one.
TEST(CheckGame, FolderMode) {
    Dumps d;
    // A symlink to the romfs folder itself, which the check must follow to reach the two files.
    fs::create_directory_symlink(d["romfs"], d.root() / "romfs alias");
    const CheckRow exefs_ok{"ExeFS", "ok", "main and sdk found"};
    const CheckRow no_exefs{"ExeFS", "bad", "No main and sdk in that folder"};
    // "romfs" holds a.bin of 12000 bytes and sub/b.bin of 345, so the two sizes sum to 12345.
    // "romfs plus one" holds 12000 + 345 + 1 = 12346 in 3 files and fails.
    const CheckRow romfs_ok{"RomFS", "ok", "2 files, the exact size of 2.2.0"};
    const CheckRow empty_romfs{"RomFS", "bad", "That folder is empty"};
    const std::vector<Case> cases = {
        {"nothing chosen",
         {},
         {{"ExeFS", "bad", "Choose the ExeFS folder"}, {"RomFS", "bad", "Choose the RomFS folder"}, kNoDlc}},
        {"right folders",
         {{"exefs", d.text("exefs")}, {"romfs", d.text("romfs")}, {"keys", d.text("keys prod")}},
         {exefs_ok, romfs_ok, kKeysFound, kNoDlc}},
        {"no title keys needed",
         {{"exefs", d.text("exefs")}, {"romfs", d.text("romfs")}, {"keys", d.text("keys empty")}},
         {exefs_ok, romfs_ok, kNoProdKeys, kNoDlc}},
        {"main without sdk",
         {{"exefs", d.text("exefs main only")}, {"romfs", d.text("romfs")}},
         {no_exefs, romfs_ok, kNoDlc}},
        {"sdk is a folder",
         {{"exefs", d.text("exefs sdk folder")}, {"romfs", d.text("romfs")}},
         {no_exefs, romfs_ok, kNoDlc}},
        {"one byte too many",
         {{"exefs", d.text("exefs")}, {"romfs", d.text("romfs plus one")}},
         {exefs_ok, {"RomFS", "bad", "3 files, but not the size of 2.2.0 with the update applied"}, kNoDlc}},
        {"empty romfs",
         {{"exefs", d.text("exefs")}, {"romfs", d.text("romfs empty")}},
         {exefs_ok, empty_romfs, kNoDlc}},
        {"missing romfs",
         {{"exefs", d.text("exefs")}, {"romfs", (d.root() / "gone").string()}},
         {exefs_ok, empty_romfs, kNoDlc}},
        {"romfs through a link",
         {{"exefs", d.text("exefs")}, {"romfs", (d.root() / "romfs alias").string()}},
         {exefs_ok, romfs_ok, kNoDlc}},
        {"a link inside is one file",
         {{"exefs", d.text("exefs")}, {"romfs", d.text("romfs with a link")}},
         {exefs_ok, romfs_ok, kNoDlc}},
        {"upgrade pack without a keys folder",
         {{"dlc", d.text("dlc upgrade")}},
         {{"ExeFS", "bad", "Choose the ExeFS folder"},
          {"RomFS", "bad", "Choose the RomFS folder"},
          {"DLC", "warn",
           "3 of 13 add-ons found \u00b7 Tamberlin 4++ Upgrade needs prod.keys (choose Keys folder or add later)"}}},
        {"upgrade pack with keys",
         {{"keys", d.text("keys prod")}, {"dlc", d.text("dlc upgrade")}},
         {{"ExeFS", "bad", "Choose the ExeFS folder"},
          {"RomFS", "bad", "Choose the RomFS folder"},
          kKeysFound,
          {"DLC", "ok", "3 of 13 add-ons found and checked"}}},
    };
    run_cases("folders", cases);
}

// "Folders" doesn't match "folders" in letter case, so the array form is answered with the
// files-mode rows. A request with no paths at all gets no answer.
TEST(CheckGame, RequestForms) {
    // The array form of the record, and a mode other than "folders" meaning files.
    auto rows = rows_of(R"({"req": ["Folders", {}]})");
    EXPECT_EQ(rows, (std::vector<CheckRow>{kChooseBase, kChooseUpdate, kChooseKeys, kNoDlc, kVersion}));
    RecordingHost host;
    EXPECT_FALSE(
        invoke_and_wait(host, std::make_shared<Running>(), "check_game", R"({"req": {"mode": "files"}})").has_value());
}

// extracted_files is true only when data/exefs/main is a regular file and every file under
// data/romfs sums to 12345 bytes. Nested files count too. For example, 12344 bytes in a plus 1 in
// deep/b gives true, and 12346 gives false.
TEST(ExtractedFiles, InstallHoldsTheExtractedGame) {
    TempDir dir;
    auto install = [&](const std::string& name, bool main_file, std::size_t romfs_bytes) {
        fs::path root = dir / name;
        if (main_file) write_file(root / "data" / "exefs" / "main", "code");
        else fs::create_directories(root / "data" / "exefs" / "main");
        // Zero bytes means no romfs folder is made at all, not an empty one.
        if (romfs_bytes) {
            write_file(root / "data" / "romfs" / "a", std::string(romfs_bytes - 1, 'a'));
            write_file(root / "data" / "romfs" / "deep" / "b", "b");
        }
        return root.string();
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {install("complete", true, 12345), "true"},
        {install("one byte more", true, 12346), "false"},
        {install("main is a folder", false, 12345), "false"},
        {install("no romfs", true, 0), "false"},
        {(dir / "missing").string(), "false"},
    };
    // The answer is the bare JSON text "true" or "false", so it is compared as a string.
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder);
        RecordingHost host;
        auto answer =
            invoke_and_wait(host, std::make_shared<Running>(), "extracted_files", Json{{"install", folder}}.dump());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, expected);
    }
}

}  // namespace
}  // namespace qor::check
