// The window shell: what start-up registers with it, the application
// context it opens the window from, and the run of its event loop.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buildrun/running.h"
#include "platform/result.h"
#include "shell/window/bridge.h"
#include "shell/window/gtk_host.h"

namespace qor::window {

// The one window, as the shell creates it.
struct WindowConfig {
    std::string label = "main";
    std::string title = "Tamberlin 4 Zarore";
    std::string page = "qor://localhost/index.html";
    int width = 1100, height = 732;
    int min_width = 900, min_height = 600;
    int max_width = 1600, max_height = 1000;
    bool resizable = false;
    bool decorated = false;
    bool transparent = true;
    bool visible = false;  // shown by the setup hook, the page or the game watcher
};

// The fixed record the window is opened from.
struct AppContext {
    std::string product_name = "QOR Zarore";
    std::string version;
    std::string identifier = "io.github.qorzarore.launcher";
    WindowConfig main;
    std::vector<std::string> script_hashes;  // the shell's own scripts, for the policy
};

struct ResizeEvent {
    int width = 0, height = 0;  // physical pixels
};

// What start-up registers before the context is made.
struct Shell {
    bool automation = false;
    std::vector<std::string> init_scripts;  // run in the page before its own scripts
    std::shared_ptr<Running> running;
    std::function<void(GtkWindow*, const ResizeEvent&)> window_event_hook;
    std::function<void(GtkHost&)> setup_hook;
    Dispatcher dispatcher = nullptr;
};

// The shell with its defaults, reading the program's options (--automation).
Shell begin_shell(int argc, char** argv);
// The application context; fails when the embedded page cannot be read.
Result<AppContext> create_context(const Shell& shell);
// Opens the window and runs the event loop with `host` as the back end's
// host; answers the exit code, or the shell's error when the window cannot
// start. Threads the commands started may still emit into the host after
// the loop has ended: it must stay until the process ends.
Result<int> run_shell(Shell& shell, const AppContext& context, GtkHost& host);

}  // namespace qor::window
