// Bodies of the shell's own commands.
#include "shell/dispatcher.h"
#include "shell/shell_commands.h"

namespace qor {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

void register_shell_commands(BodyTable& bodies) {
    bodies["open_link"] = [](const Args& args, CommandContext&) -> Answer {
        return unit_or_error(shell::open_link(args.text("which")));
    };
    bodies["open_project_page"] = [](const Args&, CommandContext&) -> Answer {
        return unit_or_error(shell::open_project_page());
    };
    bodies["launcher_version"] = [](const Args&, CommandContext&) -> Answer { return Json(shell::launcher_version()); };
    bodies["test_paths"] = [](const Args&, CommandContext&) -> Answer {
        return text_or_null(shell::test_switch("QOR_LAUNCHER_PATHS"));
    };
    bodies["start_screen"] = [](const Args&, CommandContext&) -> Answer {
        return text_or_null(shell::test_switch("QOR_LAUNCHER_SCREEN"));
    };
    bodies["licences_folder"] = [](const Args& args, CommandContext& context) -> Answer {
        return Json(shell::licences_folder(context.host.resource_dir(), args.flag("open")));
    };
    bodies["disk_space"] = [](const Args& args, CommandContext&) -> Answer {
        auto space = shell::disk_space(args.text("path"));
        return space ? shell::to_json(*space) : Json(nullptr);
    };
    bodies["gpu_names"] = [](const Args&, CommandContext&) -> Answer { return Json(shell::gpu_names()); };
    // Reads `install` (the bridge already refused it when missing) and keeps
    // the page's folder as it is.
    bodies["install_slash_fix"] = [](const Args&, CommandContext&) -> Answer { return Json(nullptr); };
}

}  // namespace qor
