// The two schemes the view loads from: `qor` serves the embedded page,
// `asset` the local files inside the asset scope.
#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace qor::window {

// `script_hashes` are the shell's own scripts, added to every HTML
// response's policy. They must outlive the context.
void register_page_protocol(WebKitWebContext* context, const std::vector<std::string>& script_hashes);
void register_asset_protocol(WebKitWebContext* context);

}  // namespace qor::window
