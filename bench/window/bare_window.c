/* A bare WebKitGTK window with one static page, the yardstick of the
 * launcher's start-up time and memory. Its page posts one message when its
 * script runs; the program answers it and prints the time of that answer
 * (CLOCK_MONOTONIC) as "first answer at <ns> ns" on standard error.
 * With --round-trips the page then posts messages one after another for two
 * seconds and the program prints "round trips per second <n>".
 * It draws without the GPU, as the launcher's window does, so that both
 * sides of the comparison paint the same way. */
#include <stdio.h>
#include <time.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><h1>A static page</h1><p>Nothing else.</p>"
    "<script>window.webkit.messageHandlers.bench.postMessage('first')"
    ".then(function (answer) { document.title = answer; });</script></body></html>";

static const char trips_page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body><script>"
    "(async () => { const post = (m) => window.webkit.messageHandlers.bench.postMessage(m);"
    " await post('first'); let n = 0; const end = performance.now() + 2000;"
    " while (performance.now() < end) { await post('trip'); n += 1; }"
    " await post('trips ' + (n / 2)); })();</script></body></html>";

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
    static gboolean noted = FALSE;
    (void)manager;
    (void)data;
    char *text = jsc_value_to_string(value);
    if (g_str_has_prefix(text, "trips ")) {
        fprintf(stderr, "round trips per second %s\n", text + 6);
        gtk_main_quit();
    }
    g_free(text);
    JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "answered");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (!noted) {
        struct timespec now;
        noted = TRUE;
        clock_gettime(CLOCK_MONOTONIC, &now);
        fprintf(stderr, "first answer at %lld ns\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    }
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    const gboolean trips = argc > 1 && g_strcmp0(argv[1], "--round-trips") == 0;
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget *view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, NULL));
    g_object_unref(settings);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 732);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), trips ? trips_page : page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
