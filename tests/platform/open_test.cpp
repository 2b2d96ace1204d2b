// Opening addresses, files and folders through a real desktop of the test's
// own: GIO's default handlers and a file manager on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// Runs the qor-platform-call helper as a child process with only the given variables added and a
// 30 s limit. Opening thus happens under its own bus and XDG settings, and the test reads its
// printed result from run.out.
ToolRun platform_call(const std::string& helper, const std::string& arg,
                      std::vector<std::pair<std::string, std::string>> env) {
    platform::ChildSpec spec;
    spec.program = fs::path(QOR_BINARY_DIR) / "qor-platform-call";
    spec.args = {helper, arg};
    spec.env_add = std::move(env);
    return run_tool(spec, 30s);
}

std::string uri_of(const fs::path& path) { return "file://" + path.string(); }

// A private session bus, its socket in a folder of its own (the session
// default would leave it in /tmp); killed at the end.
struct PrivateBus {
    TempDir folder;
    platform::ChildProcess daemon;
    std::string address;

    PrivateBus() {
        platform::ChildSpec spec;
        spec.program = "dbus-daemon";
        spec.args = {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + (folder / "bus").string()};
        spec.out = platform::Stream::Pipe;
        daemon = platform::spawn_child(spec).value();
        char c;
        while (::read(daemon.out_fd, &c, 1) == 1 && c != '\n') address += c;
    }
    // Killed, its pipe closed, then reaped, so no zombie or stray bus outlives the test.
    ~PrivateBus() {
        ::kill(daemon.pid, SIGKILL);
        platform::close_child_pipes(daemon);
        platform::wait_child(daemon);
    }
};

// A file manager on the bus that notes the items it was asked to show.
class FakeFileManager {
public:
    // serve runs on its own thread. The constructor waits until ready_ is set, which happens after
    // the name request, so ShowItems calls made after construction reach this object. A timeout is
    // not reported here.
    explicit FakeFileManager(const std::string& address) : thread_([this, address] { serve(address); }) {
        wait_until([this] { return ready_.load(); }, kPatience);
    }
    // If construction timed out, loop_ may still be null, so this spins until serve has stored it.
    // Quitting the loop lets serve tear down before join.
    ~FakeFileManager() {
        while (!loop_.load()) std::this_thread::sleep_for(1ms);
        g_main_loop_quit(loop_.load());
        thread_.join();
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    // Notes every URI of a ShowItems call under the mutex. Every method call, ShowItems or not,
    // gets an empty reply so the caller isn't left waiting.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<FakeFileManager*>(self_ptr);
        if (std::string(method) == "ShowItems") {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(self->mutex_);
            while (g_variant_iter_next(uris, "&s", &uri)) self->shown_.push_back(uri);
            g_variant_iter_free(uris);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void serve(const std::string& address) {
        // Its own context, pushed as the thread default, makes the connection's and the object's
        // callbacks run on this thread's loop.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // Claims the well-known file manager name on the private bus. The reply is only freed, and
        // a null reply is tolerated.
        GVariant* owned =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        loop_.store(loop);
        ready_.store(true);
        g_main_loop_run(loop);
        // Teardown runs in reverse order of setup, after g_main_loop_run returns from the quit in
        // the destructor.
        g_main_loop_unref(loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex mutex_;
    std::vector<std::string> shown_;
    std::atomic<bool> ready_{false};
    std::atomic<GMainLoop*> loop_{nullptr};
    std::thread thread_;
};

}  // namespace

// With a file manager on the bus, show_in_explorer asks it to show the file. It receives one file
// URI with the space escaped as %20, and the helper prints ok.
TEST(ShowInExplorer, TheFileManagerShowsTheItem) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    FakeFileManager manager(bus.address);
    TempDir dir;
    write_file(dir / "report one.zip", "z");

    auto run = platform_call("show_in_explorer", (dir / "report one.zip").string(),
                             {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});

    EXPECT_EQ(run.out, "ok\n");
    ASSERT_TRUE(wait_until([&] { return !manager.shown().empty(); }, kPatience));
    EXPECT_EQ(manager.shown(), std::vector<std::string>{uri_of(dir / "report%20one.zip")});
}

// When nobody owns the file manager name, or no bus answers at all, show_in_explorer falls back to
// opening the file's folder through the desktop's default handler.
TEST(ShowInExplorer, WithoutAFileManagerTheFolderOpens) {
    PrivateBus bus;  // a bus where nobody owns the file manager's name
    struct Case {
        const char* name;
        std::string address;
    };
    for (const Case& c :
         {Case{"no file manager on the bus", bus.address}, Case{"no bus at all", "unix:path=/nonexistent/qor-bus"}}) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        TempDir dir;
        write_file(dir / "shot.png", "p");
        auto env = desktop.env();
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", c.address);

        auto run = platform_call("show_in_explorer", (dir / "shot.png").string(), env);

        EXPECT_EQ(run.out, "ok\n");
        EXPECT_EQ(desktop.opened(), dir.path().string() + "\n");
    }
}

// A web address reaches the handler unchanged, while a local path, given as text or as a path,
// reaches it as the path, folders included.
TEST(ShellOpen, AddressesAndPathsGoToTheDefaultHandler) {
    TempDir dir;
    write_file(dir / "notes.txt", "hello");
    struct Case {
        const char* name;
        std::string helper;
        std::string arg;
        std::string opened;
    };
    const std::vector<Case> cases{
        {"a web address", "shell_open", "https://example.org/a?b=c&d", "https://example.org/a?b=c&d"},
        // A local file reaches the handler as its path.
        {"a path given as text", "shell_open", (dir / "notes.txt").string(), (dir / "notes.txt").string()},
        {"a path", "shell_open_path", (dir / "notes.txt").string(), (dir / "notes.txt").string()},
        {"a folder", "shell_open_path", dir.path().string(), dir.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        auto run = platform_call(c.helper, c.arg, desktop.env());
        EXPECT_EQ(run.out, "ok\n");
        EXPECT_EQ(desktop.opened(), c.opened + "\n");
    }
}

// With empty data and config folders no handler exists for the scheme, so the helper exits with 1
// and prints the wrapped error.
TEST(ShellOpen, NoHandlerIsAnError) {
    TempDir empty;
    fs::create_directories(empty / "data");
    fs::create_directories(empty / "config");
    auto run =
        platform_call("shell_open", "qor-no-such-scheme://x",
                      {{"XDG_DATA_HOME", (empty / "data").string()}, {"XDG_CONFIG_HOME", (empty / "config").string()}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.starts_with("err couldn't open it (")) << run.out;
}
