// Rows of the shell's own commands.
#include "platform/result.h"
#include "shell/dispatcher.h"
#include "shell/launcher_info.h"

namespace qor {

namespace {

// An absent text answers JSON null instead of an empty string.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The link name that open_link is given.
struct OpenLinkArgs {
    std::string which;
};

// open defaults to false and is passed to licences_folder as its second argument.
struct LicencesFolderArgs {
    bool open = false;
};

// The path whose disk space is asked for.
struct DiskSpaceArgs {
    std::string path;
};

}  // namespace

void add_shell_commands(CommandRows& rows) {
    // Reads "which" and answers success or open_link's error through unit_or_error.
    rows.add<OpenLinkArgs>({
        .name = "open_link",
        .route = Route::In,
        .args = {arg("which", &OpenLinkArgs::which)},
        .body = [](const OpenLinkArgs& args, CommandContext&) { return unit_or_error(shell::open_link(args.which)); },
    });
    // Takes no arguments and answers success or the error through unit_or_error.
    rows.add<NoArgs>({
        .name = "open_project_page",
        .route = Route::In,
        .body = [](const NoArgs&, CommandContext&) { return unit_or_error(shell::open_project_page()); },
    });
    rows.add<NoArgs>({
        .name = "launcher_version",
        .route = Route::In,
        .body = [](const NoArgs&, CommandContext&) -> Result<Json> { return Json(shell::launcher_version()); },
    });
    rows.add<NoArgs>({
        .name = "test_paths",
        .route = Route::In,
        .body = [](const NoArgs&, CommandContext&) -> Result<Json> {
            // Asks for the switch named QOR_LAUNCHER_PATHS; the page gets null when the switch
            // gives no text.
            return text_or_null(shell::test_switch("QOR_LAUNCHER_PATHS"));
        },
    });
    rows.add<NoArgs>({
        .name = "start_screen",
        .route = Route::In,
        .body = [](const NoArgs&, CommandContext&) -> Result<Json> {
            // Works like test_paths, but for QOR_LAUNCHER_SCREEN.
            return text_or_null(shell::test_switch("QOR_LAUNCHER_SCREEN"));
        },
    });
    rows.add<LicencesFolderArgs>({
        .name = "licences_folder",
        .route = Route::In,
        .args = {arg("open", &LicencesFolderArgs::open)},
        .body = [](const LicencesFolderArgs& args, CommandContext& context) -> Result<Json> {
            // Answers licences_folder's result for the host's resource folder, converted to JSON,
            // with open passed through.
            return Json(shell::licences_folder(context.host.resource_dir(), args.open));
        },
    });
    rows.add<DiskSpaceArgs>({
        .name = "disk_space",
        .route = Route::Sync,
        .args = {arg("path", &DiskSpaceArgs::path)},
        .body = [](const DiskSpaceArgs& args, CommandContext&) -> Result<Json> {
            // When no disk space comes back the answer is null; otherwise shell's to_json converts
            // it.
            auto space = shell::disk_space(args.path);
            return space ? shell::to_json(*space) : Json(nullptr);
        },
    });
    // Runs on the Async route, with an empty array as its crash_answer.
    rows.add<NoArgs>({
        .name = "gpu_names",
        .route = Route::Async,
        .crash_answer = Json::array(),
        .body = [](const NoArgs&, CommandContext&) -> Result<Json> { return Json(shell::gpu_names()); },
    });
    // Reads `install` (the bridge already refused it when missing) and keeps
    // the page's folder as it is.
    rows.add<InstallArgs>({
        .name = "install_slash_fix",
        .route = Route::Sync,
        .args = {arg("install", &InstallArgs::install)},
        .body = [](const InstallArgs&, CommandContext&) -> Result<Json> { return Json(nullptr); },
    });
}

}  // namespace qor
