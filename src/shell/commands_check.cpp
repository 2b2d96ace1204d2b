// Rows of the checks of the player's game files.
#include "check/check_rows.h"
#include "check/folders.h"
#include "platform/result.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

// Wraps the Request so the bridge reads it whole from the "req" key.
struct CheckGameArgs {
    Request req;
};

}  // namespace

void add_check_commands(CommandRows& rows) {
    // Runs on the Async route, and its crash_answer is an empty array, unlike the false of the row
    // below.
    rows.add<CheckGameArgs>({
        .name = "check_game",
        .route = Route::Async,
        .args = {arg("req", &CheckGameArgs::req)},
        .crash_answer = Json::array(),
        .body = [](const CheckGameArgs& args, CommandContext&) -> Result<Json> {
            return to_json(check::check_game(args.req));
        },
    });
    rows.add<InstallArgs>({
        .name = "extracted_files",
        .route = Route::Async,
        .args = {arg("install", &InstallArgs::install)},
        .crash_answer = Json(false),
        .body = [](const InstallArgs& args, CommandContext&) -> Result<Json> {
            // Answers extracted_files' result for the install folder, converted to JSON.
            return Json(check::extracted_files(args.install));
        },
    });
}

}  // namespace qor
