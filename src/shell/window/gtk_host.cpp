#include "shell/window/gtk_host.h"

#include "platform/platform.h"

#include <future>

#include "shell/window/page_policy.h"

namespace qor::window {

namespace {

gboolean run_queued(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_queued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// An event's name as JSON: the names are plain words, quoted as they are.
std::string event_name_json(const std::string& event) {
    for (const char c : event)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return compact_json(Json(event));
    return '"' + event + '"';
}

// Queued events go to the page at most a frame after the first of them.
constexpr gint64 kEventFrameUs = 16 * 1000;
// A batch the page has not finished holds the next one back (which then
// carries more), but never longer than this: a lost completion must not stop
// the events.
constexpr gint64 kBatchHoldUs = 1000 * 1000;

}  // namespace

GtkHost::GtkHost() : main_thread_(std::this_thread::get_id()) {
    static GSourceFuncs frame_funcs{nullptr, nullptr, &GtkHost::on_frame, nullptr, nullptr, nullptr};
    frame_source_ = g_source_new(&frame_funcs, sizeof(GSource));
    g_source_set_callback(frame_source_, nullptr, this, nullptr);
    g_source_set_name(frame_source_, "qor page events");
    g_source_attach(frame_source_, nullptr);
}

GtkHost::~GtkHost() {
    events_.close();
    g_source_destroy(frame_source_);
    g_source_unref(frame_source_);
}

void GtkHost::attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
}

void GtkHost::script_picks(std::deque<PickResult> picks) {
    std::lock_guard lock(picks_lock_);
    scripted_picks_ = std::move(picks);
}

void GtkHost::run_on_main(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(work)), delete_queued);
}

void GtkHost::on_main(std::function<void()> work) {
    if (on_main_thread()) work();
    else run_on_main(std::move(work));
}

// The frame source: dispatched when its ready time comes, never by itself.
gboolean GtkHost::on_frame(GSource*, GSourceFunc, gpointer host) {
    static_cast<GtkHost*>(host)->frame_due();
    return G_SOURCE_CONTINUE;
}

void GtkHost::emit(const std::string& event, const std::string& payload_json) {
    // Threads other than the main one wait while the page is behind; the main
    // thread, which answers the page, never does.
    if (events_.add(event_name_json(event), payload_json, !on_main_thread()))
        g_source_set_ready_time(frame_source_, g_get_monotonic_time() + kEventFrameUs);
}

void GtkHost::frame_due() {
    g_source_set_ready_time(frame_source_, -1);
    if (events_.empty()) return;
    // A page still running the last batch gets the next one when it is done
    // (on_evaluated), or when it took too long.
    if (batches_in_page_ > 0 && g_get_monotonic_time() - batch_sent_at_ < kBatchHoldUs) {
        g_source_set_ready_time(frame_source_, g_get_monotonic_time() + kEventFrameUs);
        return;
    }
    flush_events();
}

void GtkHost::flush_events() {
    const std::vector<std::string> scripts = events_.take_scripts();
    if (scripts.empty()) return;
    // Only the launcher's own page hears events; a failed send is ignored.
    if (!view_ || !is_launcher_page(webkit_web_view_get_uri(view_))) return;
    for (const auto& script : scripts) {
        ++batches_in_page_;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, on_evaluated, this);
    }
    batch_sent_at_ = g_get_monotonic_time();
}

void GtkHost::on_evaluated(GObject* view, GAsyncResult* result, gpointer host) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
    auto& self = *static_cast<GtkHost*>(host);
    if (self.batches_in_page_ > 0) --self.batches_in_page_;
    // The page is ready for more: what waits goes now.
    if (self.batches_in_page_ == 0 && !self.events_.empty()) g_source_set_ready_time(self.frame_source_, 0);
}

void GtkHost::on_window(void (*operation)(GtkWindow*)) {
    on_main([this, operation] {
        if (window_) operation(window_);
    });
}

void GtkHost::show_window() {
    on_window([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

void GtkHost::hide_window() {
    on_window([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

void GtkHost::minimise_window() { on_window(gtk_window_iconify); }

void GtkHost::unminimise_window() { on_window(gtk_window_deiconify); }

void GtkHost::focus_window() { on_window(gtk_window_present); }

void GtkHost::exit_loop(int code) {
    exit_code_ = code;
    on_main([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

std::optional<std::filesystem::path> GtkHost::resource_dir() {
    auto program = platform::own_program_file();
    if (!program) return std::nullopt;
    return program->parent_path();
}

void GtkHost::pick_async(const PickerRequest& request, std::function<void(PickResult)> done) {
    {
        std::lock_guard lock(picks_lock_);
        if (scripted_picks_) {
            PickResult answer;
            if (!scripted_picks_->empty()) {
                answer = std::move(scripted_picks_->front());
                scripted_picks_->pop_front();
            }
            done(std::move(answer));
            return;
        }
    }
    open_picker(window_, request, std::move(done));
}

PickResult GtkHost::pick(const PickerRequest& request) {
    if (on_main_thread()) {
        // A caller on the main loop waits in a nested loop, as a modal dialog does.
        std::optional<PickResult> answer;
        pick_async(request, [&answer](PickResult result) { answer = std::move(result); });
        while (!answer) gtk_main_iteration();
        return std::move(*answer);
    }
    auto promise = std::make_shared<std::promise<PickResult>>();
    auto answer = promise->get_future();
    run_on_main([this, request, promise] {
        pick_async(request, [promise](PickResult result) { promise->set_value(std::move(result)); });
    });
    return answer.get();
}

void GtkHost::note_button_press(const GdkEventButton& event) {
    last_press_ = {event.button, event.x_root, event.y_root, event.time};
}

void GtkHost::start_dragging() {
    on_main([this] {
        if (!window_ || last_press_.button == 0) return;
        gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button),
                                   static_cast<gint>(last_press_.x_root), static_cast<gint>(last_press_.y_root),
                                   last_press_.time);
    });
}

}  // namespace qor::window
