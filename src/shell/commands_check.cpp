// Bodies of the commands of this subsystem, adapted from decoded arguments.
#include "check/check_rows.h"
#include "check/folders.h"
#include "shell/dispatcher.h"

namespace qor {

void register_check_commands(BodyTable& bodies) {
    bodies["check_game"] = [](const Args& args, CommandContext&) -> Answer {
        return to_json(check::check_game(args.record<Request>("req")));
    };
    bodies["extracted_files"] = [](const Args& args, CommandContext&) -> Answer {
        return Json(check::extracted_files(args.text("install")));
    };
}

}  // namespace qor
