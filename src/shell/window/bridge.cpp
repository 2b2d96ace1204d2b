/*
 * Answers the page's `qor` messages, each a JSON object whose "kind" chooses a handler: commands
 * through the bridge's dispatcher, five window operations, the open dialog and the home folder.
 * on_message drops messages from any page but the launcher's own, wraps the WebKit reply in a
 * shared PendingReply and hands it to answer_message. Handlers that answer later keep that handle
 * in their callbacks. Every answer first flushes the host's queued events, so the page sees them
 * before the answer.
 */
#include "shell/window/bridge.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/glib_handle.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/text.h"
#include "shell/window/page_policy.h"

namespace qor::window {

namespace {

using platform::GOwned;
using platform::GText;

// One reply to the page, kept alive until the answer is there (async
// commands answer later on the main loop). The events emitted before the
// answer reach the page before it.
class PendingReply {
public:
    // Takes its own references on the reply and the JS context, so both outlive the signal handler
    // for commands and dialogs that answer later on the main loop.
    PendingReply(GtkHost& host, WebKitScriptMessageReply* reply, JSCContext* context)
        : host_(host), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    // The value is already JSON text and is placed as it is: "null" gives {"ok":null}; errors go
    // through compact_json, so their text is escaped.
    void ok(const std::string& value_json) { send("{\"ok\":" + value_json + "}"); }
    void err(const std::string& text) { send(compact_json(Json{{"err", text}})); }

private:
    // Flushing first keeps the order promised to the page; the answer travels as a JS string
    // holding the JSON, not as a JS object.
    void send(const std::string& answer_json) {
        host_.flush_events();
        GOwned<JSCValue> value(jsc_value_new_string(context_.get(), answer_json.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

    GtkHost& host_;
    GOwned<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply_;
    GOwned<JSCContext> context_;
};

using ReplyHandle = std::shared_ptr<PendingReply>;

// With QOR_WINDOW_TIMING set, the time of the first answered command
// (CLOCK_MONOTONIC) goes to standard error, for the start-up benchmark.
void note_first_answer() {
    // Set before the variable is read, so only the first answer is ever timed, whether or not
    // timing is on.
    static bool noted = false;  // main thread only
    if (noted) return;
    noted = true;
    if (!std::getenv("QOR_WINDOW_TIMING")) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "qor-zarore: first answer at %lld ns\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

void answer_invoke(Bridge& bridge, const Json& message, ReplyHandle reply) {
    auto it = message.find("cmd");
    if (it == message.end() || !it->is_string()) return reply->err("a command call needs a command name");
    const std::string args = text_member(message, "args");
    // An empty "args" becomes "{}". The callback holds the reply handle, which keeps it alive
    // until the dispatcher answers, however late.
    bridge.dispatcher(it->get<std::string>(), args.empty() ? "{}" : args, CommandContext{bridge.host, bridge.running},
                      [reply](Result<std::string> result) {
                          if (result) reply->ok(*result);
                          else reply->err(result.error());
                          note_first_answer();
                      });
}

void answer_window(Bridge& bridge, const Json& message, ReplyHandle reply) {
    const std::string op = text_member(message, "op");
    // Only these five names are served; any other op errors and returns before the null answer
    // below.
    if (op == "minimize") bridge.host.minimise_window();
    else if (op == "close") gtk_window_close(bridge.window);
    else if (op == "show") bridge.host.show_window();
    else if (op == "setFocus") bridge.host.focus_window();
    else if (op == "startDragging") bridge.host.start_dragging();
    else return reply->err("window." + op + " is not allowed");
    reply->ok("null");
}

void answer_dialog(Bridge& bridge, const Json& message, ReplyHandle reply) {
    auto options = message.find("options");
    const PickerRequest request = picker_request_from(options != message.end() ? *options : Json::object());
    bridge.host.pick_async(request, [reply, multiple = request.multiple](PickResult result) {
        // A pick with no result answers null; a single pick answers only its first path, a
        // multiple one the whole list.
        if (!result) return reply->ok("null");
        reply->ok(compact_json(multiple ? Json(*result) : Json(result->front())));
    });
}

void answer_home(ReplyHandle reply) { reply->ok(compact_json(Json(platform::path_text(g_get_home_dir())))); }

void answer_message(Bridge& bridge, JSCValue* value, ReplyHandle reply) {
    if (!jsc_value_is_string(value)) return reply->err("a message must be JSON text");
    const GText text(jsc_value_to_string(value));
    // Parsed without exceptions: text that fails to parse is not an object, so it gets the error
    // below.
    const Json message = Json::parse(text.get(), nullptr, false);
    if (!message.is_object()) return reply->err("a message must be a JSON object");
    const std::string kind = text_member(message, "kind");
    if (kind == "invoke") answer_invoke(bridge, message, reply);
    else if (kind == "window") answer_window(bridge, message, reply);
    else if (kind == "dialog") answer_dialog(bridge, message, reply);
    else if (kind == "homeDir") answer_home(reply);
    else reply->err("`" + platform::quote_prefix(kind) + "` is not allowed");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& bridge = *static_cast<Bridge*>(data);
    // Any page the view shows can post here: only the launcher's own is answered.
    if (!is_launcher_page(webkit_web_view_get_uri(bridge.view))) return TRUE;
    answer_message(bridge, value, std::make_shared<PendingReply>(bridge.host, reply, jsc_value_get_context(value)));
    return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* content, Bridge& bridge) {
    // The bridge's address is the signal's user data, so the bridge must stay while the content
    // manager can emit.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "qor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::qor", G_CALLBACK(on_message), &bridge);
}

}  // namespace qor::window
