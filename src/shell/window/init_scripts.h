// The two scripts the window runs in the page before the page's own: the
// operating-system word and the page's script interface `window.__QOR__`.
#pragma once

#include <string>
#include <string_view>

namespace qor::window {

// "linux" when QOR_LAUNCHER_OS is exactly "linux" or unset (this is a Linux
// build); "windows" for every other value, the empty one included.
std::string_view os_word(const char* launcher_os);
// "window.__QOR_OS = '<word>';"
std::string os_init_script(std::string_view word);

// Publishes `window.__QOR__`: invoke, listen, dialog.open, the five window
// operations, path.homeDir and convertFileSrc. It talks to the window
// through the `qor` message handler; events arrive in batches through
// `__emitBatch` (or one through `__emit`).
std::string_view bridge_init_script();

}  // namespace qor::window
