// Rows of the build's commands.
#include "buildrun/build_state.h"
#include "buildrun/builder_location.h"
#include "platform/result.h"
#include "shell/dispatcher.h"

namespace qor {

namespace {

// Wraps the Plan so the bridge reads it from the "plan" key.
struct StartBuildArgs {
    Plan plan;
};

}  // namespace

void add_build_commands(CommandRows& rows) {
    rows.add<StartBuildArgs>({
        .name = "start_build",
        .route = Route::Sync,
        .args = {arg("plan", &StartBuildArgs::plan)},
        .body =
            [](const StartBuildArgs& args, CommandContext& context) {
                // The build is handed the host, its resource folder and context.running, the same
                // running handle that cancel_build is given.
                auto started =
                    buildrun::start_build(context.host, context.host.resource_dir(), context.running, args.plan);
                return unit_or_error(started);
            },
    });
    rows.add<NoArgs>({
        .name = "cancel_build",
        .route = Route::Sync,
        .body = [](const NoArgs&, CommandContext& context) -> Result<Json> {
            buildrun::cancel_build(*context.running);
            // Answers null whatever cancel_build did.
            return Json(nullptr);
        },
    });
    rows.add<NoArgs>({
        .name = "builder_bundled",
        .route = Route::Sync,
        .body = [](const NoArgs&, CommandContext& context) -> Result<Json> {
            // Answers builder_bundled's result for the host's resource folder, converted to JSON.
            return Json(buildrun::builder_bundled(context.host.resource_dir()));
        },
    });
}

}  // namespace qor
