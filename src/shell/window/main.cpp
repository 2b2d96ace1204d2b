// qor-zarore: the launcher program. Sets up the window shell, makes the
// application context on a thread of its own, then runs the event loop.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/result.h"
#include "shell/dispatcher.h"
#include "shell/window/app_window.h"
#include "shell/window/init_scripts.h"
#include "shell/window_size.h"
#include "state/state_file.h"

namespace {

using namespace qor;

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;

// The window-event hook: keeps the window within its largest size.
void limit_window_size_hook(GtkWindow* window, const window::ResizeEvent& event) {
    const auto action = limit_window_size(event.width, event.height, gtk_window_is_maximized(window) != FALSE,
                                          static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window))));
    if (action.kind == WindowSizeAction::Kind::Unmaximise) gtk_window_unmaximize(window);
    if (action.kind == WindowSizeAction::Kind::Resize)
        gtk_window_resize(window, static_cast<int>(std::lround(action.width)),
                          static_cast<int>(std::lround(action.height)));
}

// The setup hook: the window shows unless start-up goes straight into the
// game (the page starts it; the window comes back when the game ends).
void setup_show_window(window::GtkHost& host) {
    if (state::straight_to_game()) return;
    host.show_window();
}

struct ContextJob {
    const window::Shell* shell;
    Result<window::AppContext> result = std::unexpected(std::string());
};

void* make_context(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    job.result = window::create_context(*job.shell);
    return nullptr;
}

// Makes the application context on a thread with an 8 MiB stack and waits for it.
window::AppContext create_context_on_thread(const window::Shell& shell) {
    ContextJob job{&shell};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, make_context, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        std::_Exit(kStartFailure);
    }
    pthread_setname_np(thread, "gen-context");
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::cerr << "the generated application context failed during its creation: " << job.result.error() << "\n";
        std::_Exit(kStartFailure);
    }
    return std::move(*job.result);
}

// Orphans of the programs the launcher started come to it as their reaper;
// those nobody else waits for are reaped now and then.
void start_reaping_forgotten_children() {
    try {
        std::thread([] {
            while (true) {
                std::this_thread::sleep_for(std::chrono::minutes(1));
                platform::reap_forgotten_children();
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread such orphans stay until the launcher ends.
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Everything a build starts stays in the launcher's process tree, so a
    // stop reaches it also after the process that started it has ended.
    platform::become_child_subreaper();
    start_reaping_forgotten_children();
    // 1. Linux shows no critical-error or missing-file boxes: nothing to switch off.
    // 2. The shell with its defaults.
    window::Shell shell = window::begin_shell(argc, argv);
    // 3. The open dialog is GTK's own file chooser: nothing to add.
    // 4. The page's script interface and the operating-system word.
    shell.init_scripts.emplace_back(window::bridge_init_script());
    shell.init_scripts.push_back(window::os_init_script(window::os_word(std::getenv("QOR_LAUNCHER_OS"))));
    // A command table that fails its check stops the program here, before any window.
    (void)command_table();
    // 5. The process-wide build state.
    shell.running = std::make_shared<Running>();
    // 6.-8. The two window hooks and the command dispatcher.
    shell.window_event_hook = limit_window_size_hook;
    shell.setup_hook = setup_show_window;
    shell.dispatcher = invoke_handler;
    // 9. The application context, on a thread of its own.
    const window::AppContext context = create_context_on_thread(shell);
    // 10. The window and its event loop. The host lives until _exit: the
    // threads still working when the loop ends (a build, a game watcher, a
    // command) emit into it until then.
    window::GtkHost host;
    auto ended = window::run_shell(shell, context, host);
    if (!ended) {
        std::cerr << "the launcher window could not start: " << ended.error() << "\n";
        return kStartFailure;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Threads still working (a build, a game watcher) end with the process;
    // the programs they started keep running.
    _exit(*ended);
}
