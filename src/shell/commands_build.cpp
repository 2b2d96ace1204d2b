// Bodies of the commands of this subsystem, adapted from decoded arguments.
#include "buildrun/build_state.h"
#include "buildrun/builder_location.h"
#include "shell/dispatcher.h"

namespace qor {

void register_build_commands(BodyTable& bodies) {
    bodies["start_build"] = [](const Args& args, CommandContext& context) -> Answer {
        return unit_or_error(build::start_build(context.host, context.running, args.record<Plan>("plan")));
    };
    bodies["cancel_build"] = [](const Args&, CommandContext& context) -> Answer {
        build::cancel_build(*context.running);
        return Json(nullptr);
    };
    bodies["builder_bundled"] = [](const Args&, CommandContext& context) -> Answer {
        return Json(build::builder_bundled(context.host));
    };
}

}  // namespace qor
