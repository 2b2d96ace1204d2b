/*
 * Starts a build on a detached thread, asks it to stop, and runs the thread's body. A shared
 * Running carries the busy flag that allows one build at a time, the cancel flag, and the child
 * process guarded by child_lock. start_build sets busy, build_thread clears it after closing the
 * log and before sending build-done, and cancel_build sets cancel and then ends the child's
 * process group.
 */
#include "buildrun/build_state.h"

#include <system_error>
#include <thread>

#include "buildrun/build_events.h"
#include "buildrun/build_log.h"
#include "buildrun/build_sequence.h"
#include "platform/platform.h"
#include "state/install_folder.h"

namespace qor::buildrun {

Result<void> start_build(EventSink& events, std::optional<std::filesystem::path> resources,
                         std::shared_ptr<Running> running, Plan plan) {
    if (state::game_exe_in_use(plan.install))
        return std::unexpected(std::string("Close the game first, then build again."));
    // exchange returns the old value, so a second start sees true and refuses without touching the
    // running build.
    if (running->busy.exchange(true)) return std::unexpected(std::string("a build is already running"));
    running->cancel.exchange(false);
    try {
        std::thread(build_thread, std::ref(events), std::move(resources), running, std::move(plan)).detach();
    } catch (const std::system_error& error) {
        // Clears busy again so that a later start can try once more.
        running->busy.exchange(false);
        return std::unexpected("couldn't start the build (" + std::string(error.what()) + ")");
    }
    return {};
}

void cancel_build(Running& running) {
    running.cancel.exchange(true);
    std::optional<int> pid;
    {
        std::lock_guard hold(running.child_lock);
        // Only the pid is read under the lock; the process group is ended after the lock is
        // released.
        if (running.child) pid = running.child->pid;
    }
    if (pid) platform::end_process_group(*pid);
}

void build_thread(EventSink& events, std::optional<std::filesystem::path> resources, std::shared_ptr<Running> running,
                  Plan plan) {
    auto built = run_build(events, resources, *running, plan);
    if (!built) log_line(events, "the build failed: " + built.error());
    close_build_log();
    running->busy.exchange(false);
    emit_done(events, BuildDone{built.has_value(), built ? std::string() : built.error()});
}

}  // namespace qor::buildrun
