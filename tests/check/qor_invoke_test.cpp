// The check commands through the qor-invoke program, as a separate process.
#include <gtest/gtest.h>

#include "dump_maker.h"

namespace qor::check {
namespace {

using testing::TempDir;

// Runs qor-invoke with the command and the JSON argument text and returns its stdout. A timeout is
// recorded as a failure, but the output is still returned; the exit code isn't checked.
std::string invoke(const std::string& command, const Json& args) {
    auto run = testing::run_qor_invoke({command, args.dump()});
    EXPECT_FALSE(run.timed_out) << command;
    return run.out;
}

// Two copies of add-on 12 share one folder; the second has another copy number and no ticket. The
// expected DLC row counts one found and checked and one not recognised.
TEST(CheckCommandsThroughQorInvoke, FilesFoldersAndInstalls) {
    TempDir dir;
    testing::DumpBatch batch;
    batch.add(dir / "dlc" / "DLC.nsp", testing::addon(12));
    batch.add(dir / "dlc" / "DLC copy.nsp", testing::addon(12, 9, false));
    batch.write();
    testing::write_file(dir / "install" / "data" / "exefs" / "main", "code");
    testing::write_file(dir / "install" / "data" / "romfs" / "a", std::string(12345, 'r'));
    // Every check_game answer ends with this Version row.
    const std::string version =
        R"x({"label":"Version","state":"ok","detail":"Checked exactly while building (the game code's hash)"})x";
    // Each answer is "ok ", then a JSON array of label, state and detail rows, then a newline.
    // Mode files lists base game, update and keys, while mode folders lists ExeFS and RomFS.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"req", {{"mode", "files"}, {"paths", Json::object()}}}},
         R"x(ok [{"label":"Base game","state":"bad","detail":"Choose the base game"},)x"
         R"x({"label":"Update","state":"bad","detail":"Choose the 2.2.0 update NSP"},)x"
         R"x({"label":"Keys","state":"bad","detail":"Choose the folder with prod.keys"},)x"
         R"x({"label":"DLC","state":"ok","detail":"None chosen. You can add it later without rebuilding"},)x" +
             version + "]\n"},
        {Json{{"req", {{"mode", "folders"}, {"paths", {{"dlc", (dir / "dlc").string()}}}}}},
         R"x(ok [{"label":"ExeFS","state":"bad","detail":"Choose the ExeFS folder"},)x"
         R"x({"label":"RomFS","state":"bad","detail":"Choose the RomFS folder"},)x"
         R"x({"label":"DLC","state":"ok","detail":"1 of 13 add-ons found and checked · 1 not recognised (left out)"},)x" +
             version + "]\n"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(invoke("check_game", args), expected);
    }
    // The install's romfs holds 12345 bytes, the romfs_bytes in the generated game's pins. A
    // folder that doesn't exist gives false, not an error.
    EXPECT_EQ(invoke("extracted_files", Json{{"install", (dir / "install").string()}}), "ok true\n");
    EXPECT_EQ(invoke("extracted_files", Json{{"install", (dir / "nothing").string()}}), "ok false\n");
}

}  // namespace
}  // namespace qor::check
