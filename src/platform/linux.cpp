// The eleven helpers, clocks and folders on Linux: /proc for processes,
// statvfs for free space, GIO for default handlers and D-Bus, Desktop Entries
// for shortcuts, bsdtar for zips and lspci for graphics adapters.
#include "platform/platform.h"

#include <gio/gio.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/glib_handle.h"
#include "platform/result.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

// A run of a program with these arguments, everything else as inherited.
ChildSpec program_run(fs::path program, std::vector<std::string> args) {
    ChildSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    return spec;
}

// An environment variable when it is set and not empty.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// An XDG base folder: used only when absolute, as the XDG rules ask.
std::optional<fs::path> xdg_folder(const char* name) {
    auto value = env_value(name);
    if (!value || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> home_folder() {
    if (auto home = env_value("HOME")) return fs::path(*home);
    return std::nullopt;
}

std::string read_small_file(const fs::path& path) { return read_file_bytes(path).value_or(std::string()); }

// ---- /proc ----

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
};

// Reads /proc/<pid>/stat: the fields after the command name's closing paren.
std::optional<ProcEntry> read_proc_stat(pid_t pid) {
    std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    ProcEntry entry;
    entry.pid = pid;
    long parent = 0, group = 0;
    if (!(rest >> entry.state >> parent >> group)) return std::nullopt;
    entry.parent = static_cast<pid_t>(parent);
    entry.group = static_cast<pid_t>(group);
    return entry;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

std::vector<ProcEntry> all_processes() {
    std::vector<ProcEntry> entries;
    for (pid_t pid : all_pids())
        if (auto entry = read_proc_stat(pid)) entries.push_back(*entry);
    return entries;
}

// The given processes and all their descendants as /proc showed them.
std::set<pid_t> with_descendants(std::set<pid_t> roots, const std::vector<ProcEntry>& processes) {
    std::multimap<pid_t, pid_t> children;
    for (const ProcEntry& entry : processes) children.emplace(entry.parent, entry.pid);
    std::vector<pid_t> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        pid_t parent = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it)
            if (roots.insert(it->second).second) pending.push_back(it->second);
    }
    roots.erase(getpid());  // never freeze the launcher itself
    return roots;
}

// The process and all its descendants as /proc shows them now.
std::set<pid_t> process_tree(pid_t root) { return with_descendants({root}, all_processes()); }

// The members of a process group and all their descendants.
std::set<pid_t> group_and_descendants(pid_t group) {
    std::vector<ProcEntry> processes = all_processes();
    std::set<pid_t> members;
    for (const ProcEntry& entry : processes)
        if (entry.group == group) members.insert(entry.pid);
    return with_descendants(std::move(members), processes);
}

// Freezes what `look` finds, looking again until a look finds nobody new,
// so no member can start a child that would be missed; then kills them all.
void freeze_then_kill(const std::function<std::set<pid_t>()>& look) {
    std::set<pid_t> stopped;
    for (int round = 0; round < 64; ++round) {
        bool found_new = false;
        for (pid_t member : look()) {
            if (!stopped.insert(member).second) continue;
            found_new = true;
            ::kill(member, SIGSTOP);
        }
        if (!found_new) break;
    }
    for (pid_t member : stopped) ::kill(member, SIGKILL);
}

// ---- GIO ----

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

// ---- Desktop Entries ----

// A string value of a Desktop Entry key: backslash and line breaks escaped.
std::string desktop_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

// One Exec argument, always quoted: inside the quotes ", `, $ and \ take a
// backslash; % is doubled so it is no field code. The result is then a
// string value, whose own escaping doubles every backslash again.
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return desktop_string(quoted);
}

// GLib looks for the program before it undoes "%%", so a target holding a
// percent sign is started through env, where it is a plain argument.
std::string exec_line(const fs::path& target) {
    const std::string& program = target.native();
    if (program.find('%') == std::string::npos) return exec_argument(program);
    return "/usr/bin/env -- " + exec_argument(program);
}

std::string desktop_entry(const fs::path& target, const fs::path& icon) {
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=Tamberlin 4 Zarore\n";
    entry += "Exec=" + exec_line(target) + "\n";
    entry += "Path=" + desktop_string(target.parent_path().native()) + "\n";
    entry += "Icon=" + desktop_string(icon.native()) + "\n";
    entry += "Terminal=false\n";
    return entry;
}

constexpr const char* kShortcutName = "Tamberlin 4 Zarore.desktop";

fs::path desktop_folder() {
    if (auto asked = run_captured(program_run("xdg-user-dir", {"DESKTOP"}), kNoTimeLimit);
        asked && asked->exit_code == 0) {
        auto lines = collect_output_lines(asked->out);
        if (!lines.empty() && lines.front()[0] == '/') return fs::path(lines.front());
    }
    return home_folder().value_or(fs::path()) / "Desktop";
}

fs::path user_data_home() {
    if (auto data = xdg_folder("XDG_DATA_HOME")) return *data;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return fs::path();
}

// ---- lspci ----

// The fields of one `lspci -mm` line: bare words and "quoted texts".
std::vector<std::string> lspci_fields(std::string_view line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) end = line.size();
            fields.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string_view::npos) end = line.size();
            fields.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return fields;
}

bool is_display_class(const std::string& device_class) {
    return device_class.starts_with("VGA compatible controller") || device_class.starts_with("3D controller") ||
           device_class.starts_with("Display controller");
}

}  // namespace

// ---- Clocks ----

std::uint64_t unix_seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

namespace {
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;

std::uint64_t to_100ns(const timespec& time) {
    if (time.tv_sec < 0) return kUnixEpochIn100ns;
    return kUnixEpochIn100ns + static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}
}  // namespace

std::uint64_t precise_time_100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return to_100ns(now);
}

std::uint64_t file_stamp_time_100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return to_100ns(now);
}

std::optional<std::uint64_t> file_write_time_100ns(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return to_100ns(info.st_mtim);
}

// ---- The helpers ----

FreeBytes free_disk_bytes(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return {};
    return FreeBytes{true, static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize)};
}

bool game_running() {
    for (pid_t pid : all_pids()) {
        std::string comm = read_small_file("/proc/" + std::to_string(pid) + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (ascii_lower(comm) != "qor.exe") continue;
        auto entry = read_proc_stat(pid);
        if (entry && entry->state != 'Z') return true;  // an ended game waiting to be reaped does not count
    }
    return false;
}

Result<void> shell_open_path(const fs::path& path) {
    return launch_default_for_uri(file_uri(path));
}

Result<void> shell_open(const std::string& text) {
    // An address with a scheme opens as it is; anything else is a path.
    if (g_uri_peek_scheme(text.c_str())) return launch_default_for_uri(text);
    return shell_open_path(fs::path(text));
}

fs::path system_tool_path(const std::string& name) { return fs::path("/usr/bin") / name; }

bool unpack_zip(const fs::path& zip, const fs::path& folder) {
    // bsdtar refuses entries with ".." and strips a leading "/", so nothing
    // lands outside the folder.
    auto child = spawn_child(program_run(system_tool_path("bsdtar"), {"-xf", zip.string(), "-C", folder.string()}));
    if (!child) return false;
    return wait_child(*child) == 0;
}

Result<void> show_in_explorer(const fs::path& path) {
    if (file_manager_show_items(path)) return {};
    return shell_open_path(path.has_parent_path() ? path.parent_path() : path);
}

fs::path launcher_data_dir() {
    fs::path data = user_data_home();
    return data.empty() ? fs::path("QOR Zarore") : data / "QOR Zarore";
}

fs::path launcher_download_dir() {
    if (auto cache = xdg_folder("XDG_CACHE_HOME")) return *cache / "QOR Zarore";
    if (auto home = home_folder()) return *home / ".cache" / "QOR Zarore";
    return fs::path("QOR Zarore");
}

fs::path shortcut_folder(ShortcutPlace where) {
    if (where == ShortcutPlace::Desktop) return desktop_folder();
    return user_data_home() / "applications";
}

Result<void> set_shortcut(ShortcutPlace where, bool create, const fs::path& target,
                          const fs::path& icon) {
    const fs::path file = shortcut_folder(where) / kShortcutName;
    std::error_code ec;
    if (!create) {
        fs::remove(file, ec);  // removing never fails
        return {};
    }
    // A Desktop Entry holds UTF-8 only: a shortcut that could not run its
    // target is refused rather than written.
    if (path_text(target) != target.native() || path_text(icon) != icon.native())
        return std::unexpected(std::string("couldn't make a shortcut"));
    fs::create_directories(file.parent_path(), ec);
    constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    if (ec || !write_file_atomically(file, desktop_entry(target, icon), kExecutable))
        return std::unexpected(std::string("couldn't make a shortcut"));
    return {};
}

std::vector<std::string> video_controllers_from_lspci(std::string_view output) {
    std::string names;
    for (const auto& line : collect_output_lines(output)) {
        auto fields = lspci_fields(line);
        if (fields.size() < 4 || !is_display_class(fields[1])) continue;
        names += fields[2] + " " + fields[3] + "\n";
    }
    return collect_output_lines(names);
}

std::vector<std::string> list_video_controllers() {
    auto listed = run_captured(program_run("lspci", {"-mm"}), kNoTimeLimit);
    if (!listed) return {};
    return video_controllers_from_lspci(valid_utf8(listed->out));
}

std::vector<std::string> collect_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (const auto& line : split_lines(output))
        if (auto trimmed = trim_ascii_space(line); !trimmed.empty()) lines.emplace_back(trimmed);
    return lines;
}

void kill_process_tree(std::uint32_t pid) {
    // 0 and 1 would reach the whole process group or every process.
    if (pid <= 1 || pid > static_cast<std::uint32_t>(INT_MAX)) return;
    const pid_t root = static_cast<pid_t>(pid);
    freeze_then_kill([root] { return process_tree(root); });
}

void end_process_group(int leader) {
    // Never the launcher's own group, nor every process.
    if (leader <= 1 || leader == getpgrp()) return;
    // One signal stops every member at once, also those /proc is slow to show.
    ::kill(-leader, SIGSTOP);
    freeze_then_kill([leader] { return group_and_descendants(leader); });
    ::kill(-leader, SIGKILL);
}

unsigned usable_cores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

fs::path temp_dir() {
    if (auto tmp = env_value("TMPDIR")) return fs::path(*tmp);
    return fs::path("/tmp");
}

Result<fs::path> own_program_file() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return exe;
}

bool program_file_running(const fs::path& file) {
    for (pid_t pid : all_pids()) {
        std::error_code ec;
        if (fs::equivalent(fs::path("/proc") / std::to_string(pid) / "exe", file, ec)) return true;
    }
    return false;
}

}  // namespace qor::platform
