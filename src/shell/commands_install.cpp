// Rows of the install's facts, its DLC keys, the originals and uninstalling.
#include "shell/dispatcher.h"

namespace qor {

namespace {

struct SetDlcKeysArgs {
    std::string install;
    std::string path;
};

struct UninstallArgs {
    std::string install;
    std::string saves;
    bool keepSaves = false;
    bool keepShots = false;
    bool keepMods = false;
    bool launcher = false;
};

}  // namespace

void add_install_commands(CommandRows& rows) {
    rows.add<InstallArgs>({
        .name = "install_info",
        .route = Route::Async,
        .args = {arg("install", &InstallArgs::install)},
    });
    rows.add<SetDlcKeysArgs>({
        .name = "set_dlc_keys",
        .route = Route::Async,
        .args = {arg("install", &SetDlcKeysArgs::install), arg("path", &SetDlcKeysArgs::path)},
    });
    rows.add<InstallArgs>({
        .name = "free_space",
        .route = Route::Async,
        .args = {arg("install", &InstallArgs::install)},
        .crash_answer = Json(0),
    });
    rows.add<StateArgs>({
        .name = "originals",
        .route = Route::Async,
        .args = {arg("state", &StateArgs::state)},
        .crash_answer = Json::array(),
    });
    rows.add<StateArgs>({
        .name = "delete_originals",
        .route = Route::Async,
        .args = {arg("state", &StateArgs::state)},
    });
    rows.add<InstallSavesArgs>({
        .name = "uninstall_info",
        .route = Route::Async,
        .args = {arg("install", &InstallSavesArgs::install), arg("saves", &InstallSavesArgs::saves)},
        .crash_answer = Json{{"game", 0}, {"saves", 0}, {"shots", 0}, {"mods", 0}, {"launcher", false}},
    });
    rows.add<UninstallArgs>({
        .name = "uninstall",
        .route = Route::Async,
        .args = {arg("install", &UninstallArgs::install), arg("saves", &UninstallArgs::saves),
                 arg("keepSaves", &UninstallArgs::keepSaves), arg("keepShots", &UninstallArgs::keepShots),
                 arg("keepMods", &UninstallArgs::keepMods), arg("launcher", &UninstallArgs::launcher)},
    });
}

}  // namespace qor
