/*
 * Shows the GTK native file chooser as a modal dialog and reports the choice asynchronously.
 * `picker_request_from` turns the page's options into a `PickerRequest`, ignoring members of the
 * wrong type. `open_picker` builds the dialog and hands a heap `PendingPick`, which holds the
 * dialog and the callback, to the "response" signal. `on_response` takes that object back,
 * collects the chosen paths, drops the dialog and calls `done`.
 */
#include "shell/window/picker.h"

#include <memory>

#include "platform/glib_handle.h"
#include "platform/platform.h"

namespace qor::window {

namespace {

using platform::GOwned;

// Lives from `open_picker` until the dialog answers. It keeps the dialog referenced for that long
// and carries the callback.
struct PendingPick {
    GOwned<GtkFileChooserNative> dialog;
    std::function<void(PickResult)> done;
};

// Frees a filename list whose strings each come from GLib's allocator.
void free_texts(GSList* texts) { g_slist_free_full(texts, g_free); }

void add_filters(GtkFileChooser* chooser, const std::vector<PickerFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // Extensions match in any letter case, as the player's files come.
            std::string pattern = "*.";
            // Each letter becomes a bracket pair, and characters without case stay as they are.
            // "png" gives "*.[pP][nN][gG]", and "7z" gives "*.7[zZ]".
            for (char c : extension) {
                const char lower = static_cast<char>(g_ascii_tolower(c));
                const char upper = static_cast<char>(g_ascii_toupper(c));
                pattern += lower == upper ? std::string(1, c) : std::string("[") + lower + upper + "]";
            }
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    // The chooser returns a new list with owned strings, which is freed when this scope ends.
    const GOwned<GSList, &free_texts> names(gtk_file_chooser_get_filenames(chooser));
    for (GSList* item = names.get(); item; item = item->next)
        paths.push_back(platform::path_text(static_cast<const char*>(item->data)));
    return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back ownership of the object passed as signal data, so it is deleted when this handler
    // returns.
    std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
    PickResult result;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
        // An accepted dialog with no paths leaves the result empty, the same as a cancel.
        if (!paths.empty()) result = std::move(paths);
    }
    // The dialog reference is dropped before `done` runs, and `done` receives the result by move.
    pending->dialog.reset();
    pending->done(std::move(result));
}

// Only a JSON boolean `true` counts. The string "true" or the number 1 gives false.
bool flag_member(const Json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// For example, `{"title": 5}` gives "" for "title", as does a missing member.
std::string text_member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void open_picker(GtkWindow* parent, const PickerRequest& request, std::function<void(PickResult)> done) {
    const auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Filters apply only to file selection. In folder mode they are ignored.
    if (!request.directory) add_filters(chooser, request.filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The raw pointer's ownership passes to the signal handler, which frees it.
    auto* pending = new PendingPick{GOwned<GtkFileChooserNative>(dialog), std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Options that are not an object give the default request. Filter entries that are not objects are
// skipped, and extensions that are not strings are dropped. A filter with no extensions left is
// still added.
PickerRequest picker_request_from(const Json& options) {
    PickerRequest request;
    if (!options.is_object()) return request;
    request.title = text_member(options, "title");
    request.directory = flag_member(options, "directory");
    request.multiple = flag_member(options, "multiple");
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return request;
    for (const auto& filter : *filters) {
        if (!filter.is_object()) continue;
        PickerFilter entry{text_member(filter, "name"), {}};
        auto extensions = filter.find("extensions");
        if (extensions != filter.end() && extensions->is_array())
            for (const auto& extension : *extensions)
                if (extension.is_string()) entry.extensions.push_back(extension.get<std::string>());
        request.filters.push_back(std::move(entry));
    }
    return request;
}

}  // namespace qor::window
