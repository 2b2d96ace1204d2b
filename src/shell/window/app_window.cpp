/*
 * Builds and runs the launcher's GTK window around one WebKit view showing the embedded page.
 * run_shell sets up the web context, protocols, user scripts, view, window, bridge and signals in
 * that order and loads the page last, so every handler is connected before the first navigation. A
 * WindowState on run_shell's stack is the handlers' user data and lives until gtk_main returns.
 * The handlers keep the view on the launcher's page, refuse downloads and browser menus, reload a
 * crashed web process and end the loop on close.
 */
#include "shell/window/app_window.h"

#include <cstdlib>
#include <cstring>

#include "platform/glib_handle.h"
#include "shell/window/page_assets.h"
#include "shell/window/page_policy.h"
#include "shell/window/protocols.h"

namespace qor::window {

namespace {

using platform::GOwned;
using platform::GText;

// A test run may let the automated view visit one more origin, to show
// that a foreign page gets no answer from the bridge.
constexpr const char* kAutomationOriginVariable = "QOR_AUTOMATION_ALLOW_ORIGIN";
// A test run's answers for the pickers (a JSON array of null or path lists).
constexpr const char* kAutomationPicksVariable = "QOR_AUTOMATION_PICKS";

// Shared by the signal handlers through their user data; last_width and last_height hold the last
// size seen, to tell a resize from a move.
struct WindowState {
    Shell& shell;
    const AppContext& context;
    GtkHost& host;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string automation_origin{};
    int last_width = 0, last_height = 0;
};

bool navigation_allowed(const WindowState& state, const char* address) {
    if (is_launcher_page(address)) return true;
    if (state.automation_origin.empty() || !address) return false;
    return std::string_view(address).starts_with(state.automation_origin + "/");
}

// The view stays on the launcher's page: links away go through commands.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A response whose type the view can show is left to WebKit's own handling by returning
        // FALSE.
        if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto& state = *static_cast<const WindowState*>(data);
    // Only a plain navigation to an allowed address is used; new-window actions are refused even
    // for allowed addresses.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigation_allowed(state, address))
        webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto& state = *static_cast<WindowState*>(data);
    // FALSE in both branches lets GTK go on with its own configure handling.
    if (event->width == state.last_width && event->height == state.last_height) return FALSE;  // a move
    state.last_width = event->width;
    state.last_height = event->height;
    if (state.shell.window_event_hook) {
        // The hook gets device pixels: 800 by 600 at scale factor 2 becomes 1600 by 1200.
        const int scale = gtk_widget_get_scale_factor(widget);
        state.shell.window_event_hook(GTK_WINDOW(widget), {event->width * scale, event->height * scale});
    }
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowState*>(data)->host.exit_loop(0);
    return TRUE;  // the loop ends; the window goes with the process
}

// A page's window.close() closes the GTK window, which emits delete-event and so ends the loop
// through on_delete.
void on_view_close(WebKitWebView*, gpointer data) { gtk_window_close(static_cast<WindowState*>(data)->window); }

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // Returning FALSE lets the click go on to the page after the host notes it.
    static_cast<WindowState*>(data)->host.note_button_press(*event);
    return FALSE;
}

// No browser menu over the page; text fields keep theirs (copy, paste).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // TRUE hides the menu; over editable text or a selection the expression is FALSE and WebKit
    // shows its own.
    return !webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit);
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // Reloading starts a new web process and brings the page back after a crash.
    webkit_web_view_reload(view);
}

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
    return static_cast<WindowState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& state = *static_cast<WindowState*>(data);
    GOwned<WebKitApplicationInfo, &webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "qor-zarore");
    unsigned major = 0, minor = 0, micro = 0;
    // Parts the version lacks stay 0: "1.4" gives 1.4.0, and text that does not parse gives 0.0.0.
    std::sscanf(state.context.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info.get(), major, minor, micro);
    webkit_automation_session_set_application_info(session, info.get());
    // Every view a session asks for is the window's one view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), data);
}

std::deque<PickResult> scripted_picks(const char* text) {
    std::deque<PickResult> picks;
    // Parsing without exceptions: text that is not JSON, like a value that is no array, yields no
    // picks.
    const Json list = Json::parse(text, nullptr, false);
    if (!list.is_array()) return picks;
    for (const auto& entry : list) {
        std::vector<std::string> paths;
        // For [["/a","/b"],null,[],[5]] this gives one pick of two paths, then three cancelled
        // picks; non-text entries in a list are skipped.
        if (entry.is_array())
            for (const auto& path : entry)
                if (path.is_string()) paths.push_back(path.get<std::string>());
        // A pick holds at least one path; a list without any is a cancelled picker.
        if (paths.empty()) picks.emplace_back();
        else picks.emplace_back(std::move(paths));
    }
    return picks;
}

WebKitWebContext* make_web_context(const AppContext& context, bool automation) {
    // Page storage (the welcome box, the theme) lives in the user's folders.
    GText data_dir(g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), nullptr));
    GText cache_dir(g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), nullptr));
    GOwned<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    // The context lives as long as the program.
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data.get());
    // Automation sessions are only accepted when the program runs with --automation.
    webkit_web_context_set_automation_allowed(web, automation);
    return web;
}

WebKitUserContentManager* make_content_manager(const Shell& shell) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* pages[] = {"qor://*/*", nullptr};
    for (const auto& script : shell.init_scripts) {
        GOwned<WebKitUserScript, &webkit_user_script_unref> user_script(
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr));
        // The manager keeps its own reference, so the GOwned wrapper can drop its one at the end
        // of each pass.
        webkit_user_content_manager_add_script(content, user_script.get());
    }
    return content;
}

WebKitWebView* make_view(WebKitWebContext* web, WebKitUserContentManager* content, bool automation) {
    GOwned<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr));
    // The page is small and mostly still: drawing it without the GPU keeps
    // the web process about 150 MB smaller and leaves the GPU to the game.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                     "settings", settings.get(), "is-controlled-by-automation", automation, nullptr));
    // A clear background lets a transparent window show through where the page draws nothing.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    return view;
}

void set_window_icon(GtkWindow* window) {
    const auto png = window_icon_png();
    GOwned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // On a failed write the loader is still closed to end it; either failure leaves the window
    // with no icon.
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
    } else {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    }
}

GtkWindow* make_window(const WindowConfig& config) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_widget_set_name(GTK_WIDGET(window), config.label.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    limits.max_width = config.max_width;
    limits.max_height = config.max_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorated);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        // Transparency needs an RGBA visual; without one, only app-paintable is set.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    set_window_icon(window);
    return window;
}

void connect_signals(WindowState& state) {
    g_signal_connect(state.window, "configure-event", G_CALLBACK(on_configure), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(on_delete), &state);
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
    g_signal_connect(state.view, "button-press-event", G_CALLBACK(on_button_press), &state);
    g_signal_connect(state.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(on_web_process_gone), nullptr);
}

}  // namespace

Shell begin_shell(int argc, char** argv) {
    Shell shell;
    // Only --automation is recognised; every other argument is ignored.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) shell.automation = true;
    return shell;
}

Result<AppContext> create_context(const Shell& shell) {
    // Stops before any window exists when the embedded page lacks its entry file.
    if (!page_file("/index.html")) return std::unexpected(std::string("the embedded page has no /index.html"));
    AppContext context;
    context.version = QOR_LAUNCHER_VERSION;
    // One hash per init script, in the same order; the page protocol is given them.
    for (const auto& script : shell.init_scripts) context.script_hashes.push_back(script_hash(script));
    return context;
}

Result<int> run_shell(Shell& shell, const AppContext& context, GtkHost& host) {
    g_set_prgname("qor-zarore");
    g_set_application_name(context.product_name.c_str());
    // gtk_init_check is used so a missing display becomes an error answer instead of ending the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected("cannot open display " + std::string(display ? display : "(DISPLAY is not set)"));
    }
    WindowState state{shell, context, host};
    if (shell.automation) {
        // The environment is only read with --automation, so these variables do nothing in a
        // normal run.
        if (const char* origin = std::getenv(kAutomationOriginVariable)) state.automation_origin = origin;
        if (const char* picks = std::getenv(kAutomationPicksVariable)) host.script_picks(scripted_picks(picks));
    }
    WebKitWebContext* web = make_web_context(context, shell.automation);
    register_page_protocol(web, context.script_hashes);
    register_asset_protocol(web);
    WebKitUserContentManager* content = make_content_manager(shell);
    state.view = make_view(web, content, shell.automation);
    state.window = make_window(context.main);
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    gtk_widget_show(GTK_WIDGET(state.view));
    host.attach(state.window, state.view);
    Bridge bridge{host, shell.running, shell.dispatcher, state.view, state.window};
    connect_bridge(content, bridge);
    connect_signals(state);
    if (shell.automation) g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &state);
    // The page loads only after the bridge and the policy handler are connected, so the first
    // navigation is already checked.
    webkit_web_view_load_uri(state.view, context.main.page.c_str());
    if (shell.setup_hook) shell.setup_hook(host);
    gtk_main();
    // gtk_main returns once the host ends the loop, and the host's exit code is then answered.
    return host.exit_code();
}

}  // namespace qor::window
