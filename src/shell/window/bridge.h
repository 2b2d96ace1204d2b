// The page's messages to the back end: commands through the dispatcher,
// the five window operations, the open dialog and the home folder. Only
// the launcher's own page is answered.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "buildrun/running.h"
#include "shell/dispatcher.h"
#include "shell/window/gtk_host.h"

namespace qor::window {

using Dispatcher = void (*)(std::string_view name, std::string_view payload_json, CommandContext context, Reply reply);

struct Bridge {
    GtkHost& host;
    std::shared_ptr<Running> running;
    Dispatcher dispatcher;
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
};

// Registers the `qor` message handler (with replies) on the view's content
// manager. The bridge must outlive the view.
void connect_bridge(WebKitUserContentManager* content, Bridge& bridge);

}  // namespace qor::window
