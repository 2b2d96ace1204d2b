// The native open dialog (files or a folder), run on the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/host.h"
#include "records/records.h"

namespace qor::window {

// The chosen paths; none when the player closed the dialog without a choice.
using PickResult = std::optional<std::vector<std::string>>;

// Opens the dialog over `parent` and calls `done` once with the answer.
// Main thread only.
void open_picker(GtkWindow* parent, const PickerRequest& request, std::function<void(PickResult)> done);

// The page's dialog options {title, directory, multiple, filters: [{name,
// extensions}]}; members of the wrong type count as absent.
PickerRequest picker_request_from(const Json& options);

// A string member of a message from the page; empty when absent or of another type.
std::string text_member(const Json& object, const char* key);

}  // namespace qor::window
