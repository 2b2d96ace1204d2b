// The window's side of `Host`: events into the page, window operations,
// the end of the event loop, pickers and work handed to the main loop.
// Every member may be called from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/host.h"
#include "shell/window/event_batch.h"
#include "shell/window/picker.h"

namespace qor::window {

class GtkHost final : public Host {
public:
    GtkHost();
    ~GtkHost() override;
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    // The window and its view, once made (main thread).
    void attach(GtkWindow* window, WebKitWebView* view);
    // Answers for pickers given by a test run instead of the dialog, in order;
    // once they are used up every picker answers none.
    void script_picks(std::deque<PickResult> picks);

    // Queues the event for the page; the queue goes to the page once a frame
    // (flush_events), in the order the events were emitted.
    void emit(const std::string& event, const std::string& payload_json) override;
    void show_window() override;
    void hide_window() override;
    void minimise_window() override;
    void unminimise_window() override;
    void focus_window() override;
    void exit_loop(int code) override;
    PickResult pick(const PickerRequest& request) override;
    std::optional<std::filesystem::path> resource_dir() override;
    void run_on_main(std::function<void()> work) override;

    // The page's own dialog call (main thread): answers through `done`.
    void pick_async(const PickerRequest& request, std::function<void(PickResult)> done);
    // Remembers the view's last button press for a window drag.
    void note_button_press(const GdkEventButton& event);
    void start_dragging();

    int exit_code() const { return exit_code_; }

    // Sends the queued events to the page now (main thread): an answer to the
    // page goes after the events emitted before it.
    void flush_events();

private:
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    // Runs now on the main thread, else queues it there.
    void on_main(std::function<void()> work);
    // Runs a window operation on the main thread; none before the window is made.
    void on_window(void (*operation)(GtkWindow*));
    // The frame (main thread): sends the queued events unless the page is
    // still running the last batch.
    void frame_due();
    static gboolean on_frame(GSource* source, GSourceFunc callback, gpointer host);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer host);

    std::thread::id main_thread_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<int> exit_code_{0};
    EventBatch events_;
    // Dispatched when queued events are due (its ready time, set from any thread).
    GSource* frame_source_ = nullptr;
    // Batches sent whose scripts the page has not finished, and when the last
    // was sent (main thread only).
    int batches_in_page_ = 0;
    gint64 batch_sent_at_ = 0;
    std::mutex picks_lock_;
    std::optional<std::deque<PickResult>> scripted_picks_;
    struct Press {
        guint button = 0;
        gdouble x_root = 0, y_root = 0;
        guint32 time = 0;
    } last_press_;
};

}  // namespace qor::window
