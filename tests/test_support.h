// Helpers shared by the tests: temporary folders, files, environment.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace qor::testing {

namespace fs = std::filesystem;

// A fresh folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        auto base = fs::temp_directory_path() / "qor-test-XXXXXX";
        std::string text = base.string();
        if (!mkdtemp(text.data())) throw std::runtime_error("mkdtemp failed");
        path_ = text;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& child) const { return path_ / child; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small tmpfs mounted at a folder made for it, unmounted when the guard
// ends, also when an assertion failed.
class TmpfsMount {
public:
    TmpfsMount(fs::path at, const std::string& size) : at_(std::move(at)) {
        std::error_code ec;
        fs::create_directories(at_, ec);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Nothing at the path, not even a dangling link.
inline bool gone(const fs::path& path) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(path, ec));
}

// What may stand where a file is expected and is no regular file.
enum class Special { Device, Pipe, Socket, Folder };

// Makes one at `path`, always inside the test's own folder: the device is
// a character device with /dev/null's numbers (1, 3), made there, so
// nothing points at a device of the system. True when it was made.
inline bool make_special(const fs::path& path, Special kind) {
    switch (kind) {
        case Special::Device: return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
        case Special::Pipe: return ::mkfifo(path.c_str(), 0600) == 0;
        case Special::Folder: return ::mkdir(path.c_str(), 0700) == 0;
        case Special::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.native().size() >= sizeof address.sun_path) return false;
            path.native().copy(address.sun_path, path.native().size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0) ::close(fd);  // the socket's file stays
            return bound;
        }
    }
    return false;
}

// Whether one of that kind can be made here: a device node only by root
// (the cases that need one are passed over for anyone else).
inline bool can_be_made_here(Special kind) {
    if (kind != Special::Device) return true;
    static const bool devices = [] {
        TempDir dir;
        return make_special(dir / "device", Special::Device);
    }();
    return devices;
}

// What lstat says of the entry at `path`: its type bits and, for a device,
// its numbers; 0 when there is nothing.
inline std::pair<mode_t, dev_t> entry_kind(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {0, 0};
    return {info.st_mode & S_IFMT, S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? info.st_rdev : 0};
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the scope; restores it after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) setenv(name_.c_str(), value->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The deadline of a wait for something that happens by itself (a process
// starting or ending, an event, a file appearing): long enough for a machine
// loaded several times over its cores. A wait ends as soon as its thing
// happens, so a passing test never waits this long.
inline constexpr std::chrono::seconds kPatience{90};

// How much later than its time limit a call that was cut off may end on a
// loaded machine: starting and ending the program around the timer slow
// down with the load. A test of a limit makes what it cuts off last far
// longer than the limit and this together, so a limit not kept still shows.
inline constexpr std::chrono::seconds kLateness{10};

// Polls `done` until it holds or the time is up.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until `count` events of that name have arrived in all, those
// already recorded included: a test waiting for its second build's end does
// not take the first build's end for it. Pumps the host's main-loop work.
template <class Host>
std::size_t event_count(const Host& host, const std::string& name) {
    std::size_t seen = 0;
    for (const auto& event : host.events()) seen += event.name == name;
    return seen;
}
template <class Host>
bool wait_for_events(Host& host, const std::string& name, std::size_t count,
                     std::chrono::milliseconds limit = kPatience) {
    return host.pump_until([&] { return event_count(host, name) >= count; }, limit);
}

// A process id that no process has now: a child that has ended and been reaped.
inline int ended_pid() {
    platform::ChildSpec spec;
    spec.program = "/bin/true";
    auto child = platform::spawn_child(spec);
    if (!child) return -1;
    const int pid = child->pid;
    platform::wait_child(*child);
    return pid;
}

// The state letter of a process from /proc/<pid>/stat ('R', 'S', 'Z', ...); '-' when it is gone.
inline char process_state(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
}

// Runs and has not ended (an ended process waiting to be reaped does not count).
inline bool process_alive(int pid) {
    char state = process_state(pid);
    return state != '-' && state != 'Z' && state != 'X';
}

// A process's state letter, parent and process group from /proc/<pid>/stat.
struct ProcFields {
    char state = '-';
    int parent = 0;
    int group = 0;
};
inline std::optional<ProcFields> proc_fields(const fs::path& process_folder) {
    std::string stat = read_file(process_folder / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream text(stat.substr(close + 1));
    ProcFields fields;
    if (!(text >> fields.state >> fields.parent >> fields.group)) return std::nullopt;
    return fields;
}

// The processes of a process group that run and have not ended, from /proc.
inline std::vector<int> running_in_group(int group) {
    std::vector<int> members;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        auto fields = proc_fields(it->path());
        if (!fields || fields->group != group) continue;
        if (fields->state != 'Z' && fields->state != 'X') members.push_back(std::stoi(it->path().filename().string()));
    }
    return members;
}

// Waits until the child `pid` of `parent` has ended; true when it was then
// reaped, not left waiting as a zombie of `parent`.
inline bool reaped_when_ended(int pid, int parent) {
    if (!wait_until([&] { return !process_alive(pid); }, kPatience)) return false;
    return wait_until(
        [&] {
            auto fields = proc_fields("/proc/" + std::to_string(pid));
            return !fields || fields->state != 'Z' || fields->parent != parent;
        },
        kPatience);
}

// What `work` answered, run on a thread of its own; `blocked` when it was
// still waiting after `limit` on the named pipe at `pipe`. A writer then
// opens and closes the pipe to free it, so a test that fails does not hang.
template <class Result>
struct Unblocked {
    Result result;
    bool blocked = false;
};
template <class Work>
auto run_unblocking(const fs::path& pipe, Work work, std::chrono::milliseconds limit = kPatience) {
    auto running = std::async(std::launch::async, std::move(work));
    Unblocked<decltype(running.get())> done{};
    if (running.wait_for(limit) == std::future_status::timeout) {
        done.blocked = true;
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    done.result = running.get();
    return done;
}

// A file size limit for this process (and the programs it starts) while the
// object lives: a write past it fails with "File too large", as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_signal_ = SIG_DFL;
};

struct ToolRun {
    int exit_code = -1;
    std::string out;  // its standard output, or why it could not start
    bool timed_out = false;
};

// Runs a program with its output captured; ended with its process tree
// when it outlives `limit`.
inline ToolRun run_tool(platform::ChildSpec spec, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto run = platform::run_captured(std::move(spec), limit);
    if (!run) return ToolRun{-1, run.error(), false};
    return ToolRun{run->exit_code, std::move(run->out), !run->finished};
}

// Makes a zip with Python's zipfile, its folder too. Entries: name -> content; a name
// starting with "link:" is a symbolic link "link:<name>" whose content is
// its target. True when the zip was written.
inline bool make_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "args = sys.argv[2:]\n"
        "for name, data in zip(args[0::2], args[1::2]):\n"
        "    if name.startswith('link:'):\n"
        "        info = zipfile.ZipInfo(name[5:])\n"
        "        info.create_system = 3\n"
        "        info.external_attr = 0o120777 << 16\n"
        "        z.writestr(info, data)\n"
        "    else:\n"
        "        z.writestr(name, data)\n"
        "z.close()\n";
    std::error_code ec;
    fs::create_directories(zip.parent_path(), ec);
    platform::ChildSpec spec;
    spec.program = "python3";
    spec.args = {"-c", script, zip.string()};
    for (const auto& [name, data] : entries) {
        spec.args.push_back(name);
        spec.args.push_back(data);
    }
    return run_tool(spec, std::chrono::seconds(30)).exit_code == 0;
}

// Runs qor-invoke (the real dispatcher) with these arguments and added environment.
inline ToolRun run_qor_invoke(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    platform::ChildSpec spec;
    spec.program = fs::path(QOR_BINARY_DIR) / "qor-invoke";
    spec.args = std::move(args);
    spec.env_add = std::move(env);
    return run_tool(std::move(spec), limit);
}

inline void write_script(const fs::path& path, std::string_view text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A desktop whose default handler for web addresses, folders and files is a
// script that notes what it was asked to open. Give `env()` to a child
// process (GIO reads these folders once per process).
class FakeDesktop {
public:
    FakeDesktop() {
        write_script(dir_ / "open.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_file().string() + "'\n");
        write_file(dir_ / "data/applications/qor-test-open.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + (dir_ / "open.sh").string() +
                       " %u\nMimeType=x-scheme-handler/https;inode/directory;text/plain;\n");
        std::string defaults = "[Default Applications]\n";
        for (const char* type : {"x-scheme-handler/https", "inode/directory", "text/plain"})
            defaults += std::string(type) + "=qor-test-open.desktop\n";
        write_file(dir_ / "config/mimeapps.list", defaults);
    }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()}};
    }
    fs::path opened_file() const { return dir_ / "opened.txt"; }
    // The addresses and paths opened so far, waiting up to `limit` for the first.
    std::string opened(std::chrono::milliseconds limit = kPatience) const {
        wait_until([&] { return fs::exists(opened_file()); }, limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the line finish
        return read_file(opened_file());
    }

private:
    TempDir dir_;
};

// A file that cannot be removed until the end of the scope: marked
// immutable when the tests run as root (whom permissions do not stop), else
// its folder made read-only. `held()` is false where neither works.
class HeldFile {
public:
    explicit HeldFile(fs::path file) : file_(std::move(file)) {
        if (::geteuid() != 0) {
            std::error_code ec;
            fs::permissions(file_.parent_path(),
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove, ec);
            held_ = !ec;
            return;
        }
        held_ = set_immutable(true);
    }
    ~HeldFile() {
        if (!held_) return;
        if (::geteuid() != 0) {
            std::error_code ec;
            fs::permissions(file_.parent_path(), fs::perms::owner_write, fs::perm_options::add, ec);
        } else {
            set_immutable(false);
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return held_; }

private:
    bool set_immutable(bool on) {
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    fs::path file_;
    bool held_ = false;
};

}  // namespace qor::testing
