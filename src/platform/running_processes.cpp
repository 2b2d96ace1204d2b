// The processes that run, as /proc shows them: whether the game or a
// program file runs, the launcher's own program file and cores, and ending
// a process tree or group.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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
