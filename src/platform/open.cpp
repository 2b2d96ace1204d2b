// Opening with the desktop: a path or an address with its default handler
// (GIO), and a file shown selected in the file manager (D-Bus).
#include <gio/gio.h>
#include <sys/stat.h>

#include "platform/glib_handle.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/user_folders.h"

namespace qor::platform {

namespace {

std::string file_uri(const fs::path& path) {
    GOwned<GFile> file(g_file_new_for_path(path.c_str()));
    GText uri(g_file_get_uri(file.get()));
    return uri ? uri.get() : std::string();
}

Result<void> launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    GErrorOwned failure(error);
    return std::unexpected("couldn't open it (" + (failure ? valid_utf8(failure->message) : "unknown error") + ")");
}

// The session bus address, without ever starting a bus of our own.
std::optional<std::string> session_bus_address() {
    if (auto address = env_value("DBUS_SESSION_BUS_ADDRESS")) return address;
    if (auto runtime = xdg_folder("XDG_RUNTIME_DIR")) {
        struct stat info {};
        fs::path socket = *runtime / "bus";
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

// Asks the file manager to show the item selected; false when no file
// manager answers on the session bus.
bool file_manager_show_items(const fs::path& path) {
    auto address = session_bus_address();
    if (!address) return false;
    // A private connection: the shared one would end the launcher when the bus goes away.
    GOwned<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus) return false;
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    const std::string uri = file_uri(path);
    const gchar* uris[] = {uri.c_str(), nullptr};
    GOwned<GVariant, &g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return reply != nullptr;
}
}  // namespace

Result<void> shell_open_path(const fs::path& path) { return launch_default_for_uri(file_uri(path)); }

Result<void> shell_open(const std::string& text) {
    // An address with a scheme opens as it is; anything else is a path.
    if (g_uri_peek_scheme(text.c_str())) return launch_default_for_uri(text);
    return shell_open_path(fs::path(text));
}

Result<void> show_in_explorer(const fs::path& path) {
    if (file_manager_show_items(path)) return {};
    return shell_open_path(path.has_parent_path() ? path.parent_path() : path);
}

}  // namespace qor::platform
