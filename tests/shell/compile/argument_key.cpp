// Built twice by ctest: with KEY=install it compiles; with a misspelt KEY
// it must not, since a body reads its arguments as members of its struct.
#include "shell/dispatcher.h"

namespace {

struct InstallOnly {
    std::string install;
};

[[maybe_unused]] void add_row(qor::CommandRows& rows) {
    rows.add<InstallOnly>({
        .name = "install_info",
        .route = qor::Route::Async,
        .args = {qor::arg("install", &InstallOnly::install)},
        .body = [](const InstallOnly& args, qor::CommandContext&) -> qor::Result<qor::Json> {
            return qor::Json(args.KEY);
        },
    });
}

}  // namespace
