// The processes that run, as /proc shows them: whether the game or a
// program file runs, the launcher's own program file and cores, ending a
// process tree or group, and reaping the orphans the launcher is given.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/awaited_children.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

std::string read_small_file(const fs::path& path) { return read_file_bytes(path).value_or(std::string()); }

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = '?';
    unsigned long long start = 0;  // ticks after boot; with the pid, which process this is
};

// Reads /proc/<pid>/stat: the fields after the command name's closing paren.
std::optional<ProcEntry> read_proc_stat(pid_t pid) {
    std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    ProcEntry entry;
    entry.pid = pid;
    long parent = 0, group = 0, session = 0;
    if (!(rest >> entry.state >> parent >> group >> session)) return std::nullopt;
    // Fields 7 to 21 lie between the session and the start time.
    std::string skipped;
    for (int field = 7; field <= 21; ++field)
        if (!(rest >> skipped)) return std::nullopt;
    if (!(rest >> entry.start)) return std::nullopt;
    entry.parent = static_cast<pid_t>(parent);
    entry.group = static_cast<pid_t>(group);
    entry.session = static_cast<pid_t>(session);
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
std::vector<ProcEntry> with_descendants(std::set<pid_t> roots, const std::vector<ProcEntry>& processes) {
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
    std::vector<ProcEntry> found;
    for (const ProcEntry& entry : processes)
        if (roots.contains(entry.pid)) found.push_back(entry);
    return found;
}

// The process and all its descendants as /proc shows them now.
std::vector<ProcEntry> process_tree(pid_t root) { return with_descendants({root}, all_processes()); }

// The members of the process group and of the session `leader` leads, and
// all their descendants. A member keeps its session when it moves to a group
// of its own, and when its parent ends.
std::vector<ProcEntry> led_and_descendants(pid_t leader) {
    std::vector<ProcEntry> processes = all_processes();
    std::set<pid_t> members{leader};
    for (const ProcEntry& entry : processes)
        if (entry.group == leader || entry.session == leader) members.insert(entry.pid);
    return with_descendants(std::move(members), processes);
}

// Freezes what `look` finds, looking again until a look finds nobody new,
// so no member can start a child that would be missed; then kills them all
// and answers them.
std::vector<ProcEntry> freeze_then_kill(const std::function<std::vector<ProcEntry>()>& look) {
    std::map<pid_t, ProcEntry> stopped;
    for (int round = 0; round < 64; ++round) {
        bool found_new = false;
        for (const ProcEntry& member : look()) {
            if (!stopped.emplace(member.pid, member).second) continue;
            found_new = true;
            ::kill(member.pid, SIGSTOP);
        }
        if (!found_new) break;
    }
    std::vector<ProcEntry> killed;
    for (const auto& [pid, member] : stopped) {
        ::kill(pid, SIGKILL);
        killed.push_back(member);
    }
    return killed;
}

// How long an ending waits for what it killed to be reaped; what is left
// then is reaped by a later ending, or as a forgotten child.
constexpr auto kReapWait = std::chrono::seconds(5);

// Held while reaping here, so no two reapers race for one child.
std::mutex g_reap_lock;
// Killed processes not yet reaped: those that became the launcher's own
// children, their parent having ended, are reaped here.
std::vector<ProcEntry> g_killed;

// Whether nothing is left to do here for a killed process: it was reaped
// (by its parent, or here now), it is another's to reap, or some code of
// the launcher waits for it itself. One whose parent was killed too becomes
// the launcher's child once that parent has ended.
bool settled(const ProcEntry& killed, const std::set<pid_t>& killed_pids) {
    const auto now = read_proc_stat(killed.pid);
    if (!now || now->start != killed.start) return true;  // gone; its id may be another's by now
    if (now->parent != getpid()) return !killed_pids.contains(now->parent);
    if (child_awaited(killed.pid)) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(killed.pid), &info, WEXITED | WNOHANG) < 0) return errno == ECHILD;
    return info.si_pid == killed.pid;
}

// Reaps the killed processes that are or become the launcher's children,
// waiting for them at most kReapWait.
void reap_killed(const std::vector<ProcEntry>& killed) {
    std::lock_guard hold(g_reap_lock);
    g_killed.insert(g_killed.end(), killed.begin(), killed.end());
    // A killed parent stays one once settled itself: one its starter awaits
    // is settled before it has ended, and its children become the
    // launcher's only when it has.
    std::set<pid_t> killed_pids;
    for (const ProcEntry& entry : g_killed) killed_pids.insert(entry.pid);
    const auto deadline = std::chrono::steady_clock::now() + kReapWait;
    while (true) {
        std::erase_if(g_killed, [&](const ProcEntry& entry) { return settled(entry, killed_pids); });
        if (g_killed.empty() || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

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

void become_child_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void kill_process_tree(std::uint32_t pid) {
    // 0 and 1 would reach the whole process group or every process.
    if (pid <= 1 || pid > static_cast<std::uint32_t>(INT_MAX)) return;
    const pid_t root = static_cast<pid_t>(pid);
    reap_killed(freeze_then_kill([root] { return process_tree(root); }));
}

void end_process_group(int leader) {
    // Never the launcher's own group or session, nor every process.
    if (leader <= 1 || leader == getpgrp() || leader == getsid(0)) return;
    // One signal stops every member at once, also those /proc is slow to show.
    ::kill(-leader, SIGSTOP);
    std::vector<ProcEntry> killed = freeze_then_kill([leader] { return led_and_descendants(leader); });
    ::kill(-leader, SIGKILL);
    reap_killed(killed);
}

void reap_forgotten_children() {
    // Zombies seen at the previous call: the code that started a child reaps
    // it within moments of its end, so one still there is nobody's.
    static std::set<std::pair<pid_t, unsigned long long>> seen;
    std::lock_guard hold(g_reap_lock);
    std::set<std::pair<pid_t, unsigned long long>> still;
    for (const ProcEntry& entry : all_processes()) {
        if (entry.parent != getpid() || entry.state != 'Z' || child_awaited(entry.pid)) continue;
        if (!seen.contains({entry.pid, entry.start})) {
            still.insert({entry.pid, entry.start});
            continue;
        }
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(entry.pid), &info, WEXITED | WNOHANG);
    }
    seen = std::move(still);
}

unsigned usable_cores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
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
