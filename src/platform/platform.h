// The operating-system layer: path text, child processes, clocks, places,
// the processes that run, opening with the desktop, shortcuts, graphics
// adapters and zips. The only place that knows Linux; files.h, paths.h,
// folder_trees.h, removal.h and text.h beside it hold the file and text
// toolkit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace qor::platform {

namespace fs = std::filesystem;

// ---- Path text (text.cpp) ----

// A path as it goes into a record, an event or a message: its bytes as
// UTF-8, invalid sequences replaced by U+FFFD (valid_utf8, text.h).
std::string path_text(const fs::path& path);
// The operating system's message for an errno value: "<message> (os error <n>)".
std::string os_error_text(int error_number);

// ---- Child processes (process.cpp) ----

// Where a child's standard output or error goes.
enum class Stream { Null, Inherit, Pipe };

struct ChildSpec {
    fs::path program;  // run directly, no shell
    std::vector<std::string> args;  // argv[1..]
    std::vector<std::pair<std::string, std::string>> env_add{};  // added to (or replacing in) the inherited environment
    std::vector<std::string> env_remove{};  // names taken out of the inherited environment
    std::optional<fs::path> working_dir{};
    int in = -1;  // a descriptor the child reads as its standard input; /dev/null when none
    Stream out = Stream::Null;
    Stream err = Stream::Null;
    bool own_group = false;  // the child leads a process group of its own
    bool own_session = false;  // the child leads a session, and so a process group, of its own
};

struct ChildProcess {
    int pid = -1;
    int out_fd = -1;  // read end when out == Pipe
    int err_fd = -1;  // read end when err == Pipe
};

// Starts the program. The error is the system's description of the failure.
Result<ChildProcess> spawn_child(const ChildSpec& spec);
// Waits for the child to end; answers its exit code (128 + signal when killed).
int wait_child(ChildProcess& child);
// Waits at most `limit`; none when it still runs.
std::optional<int> wait_child_for(ChildProcess& child, std::chrono::milliseconds limit);
// Closes the pipe ends the launcher holds.
void close_child_pipes(ChildProcess& child);
// For a child that no code of the launcher waits for (its installer, its
// uninstaller): closes the pipe ends and reaps the child on a thread of its
// own when it ends, so it never stays a zombie.
void reap_when_ended(ChildProcess child);

struct CapturedRun {
    bool finished = false;  // it ended within the time limit; otherwise it was killed
    int exit_code = -1;  // when finished
    std::string out;  // standard output, raw bytes
};
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);
// Runs the program with its standard output piped (standard error as
// `spec.err` asks, a pipe taken as none) and reads the output until its end
// while waiting for the program, for at most `limit` in all. A program
// still running then, or one whose output passes `max_bytes`, is ended
// with its process tree and counts as not finished. When the program ended
// but a child of it still holds the output open, reading stops at the limit.
Result<CapturedRun> run_captured(ChildSpec spec, std::chrono::milliseconds limit, std::size_t max_bytes = kNoSizeLimit);
// Lines of a program's output: split at line feeds, CR dropped, trimmed, empty lines left out.
std::vector<std::string> collect_output_lines(std::string_view output);

// ---- Clocks (clocks.cpp) ----

// Unix seconds now.
std::uint64_t unix_seconds_now();
// Precise time in 100 ns units since 1601-01-01 (the unit file times use).
std::uint64_t precise_time_100ns();
// Now by the clock that stamps file write times (coarser than the precise
// one, and never ahead of it): a file written after this moment is never
// stamped before it.
std::uint64_t file_stamp_time_100ns();
// A file's last-write time in the same unit; none when it cannot be read.
std::optional<std::uint64_t> file_write_time_100ns(const fs::path& path);

// ---- Places (places.cpp) ----

// The per-user folder of the launcher: $XDG_DATA_HOME/QOR Zarore, else
// $HOME/.local/share/QOR Zarore, else the relative "QOR Zarore".
fs::path launcher_data_dir();

// The launcher's download folder, per user so no other account can plant
// a link at its fixed name: $XDG_CACHE_HOME/QOR Zarore, else
// $HOME/.cache/QOR Zarore, else the relative "QOR Zarore".
fs::path launcher_download_dir();

// The folder for temporary files: $TMPDIR, else /tmp.
fs::path temp_dir();

// The path of a system tool: /usr/bin/<name>.
fs::path system_tool_path(const std::string& name);

// The space free for the user on the file system holding `path`; not ok
// when it cannot be asked.
struct FreeBytes {
    bool ok = false;
    std::uint64_t bytes = 0;
};
FreeBytes free_disk_bytes(const fs::path& path);

// The mount point of the file system that holds `path`, as df names it in
// its "Mounted on" column: links followed (a relative path taken from the
// working folder), then the longest mount point in /proc/self/mountinfo
// that holds the resolved path, the last one listed among equal ones since
// a later mount covers an earlier one. None when the path can't be
// resolved or the table can't be read.
std::optional<fs::path> mount_point_of(const fs::path& path);

// ---- Running processes (running_processes.cpp) ----

// Whether a process of the built game (`qor.exe`) runs now.
bool game_running();

// Makes the launcher the reaper of the orphans among its descendants: a
// process whose parent ends becomes the launcher's child instead of leaving
// its tree. Call it first thing in the program.
void become_child_subreaper();

// Ends a process and every descendant of it (frozen first, then killed),
// then reaps those that were or became the launcher's children, all but the
// ones their starter waits for (spawn_child's), waiting a moment for them.
void kill_process_tree(std::uint32_t pid);
// Ends what a child started with `own_group` or `own_session` leads: every
// member of its process group and of its session, also one whose parent
// has ended or that moved to a group of its own, and every descendant of a
// member, also one that left for another session (frozen first, then
// killed); then reaps them as kill_process_tree does. Call it before the
// leader is reaped, so the ids are still its own. A process that left for
// a session of its own after its parent ended is out of reach.
void end_process_group(int leader);
// Reaps the launcher's children that no code of it waits for, such as the
// orphans of a program opened for the player, once they were already
// waiting to be reaped at the previous call. Call it now and then.
void reap_forgotten_children();

// The number of CPUs this process may run on; at least 1.
unsigned usable_cores();

// The launcher's own program file.
Result<fs::path> own_program_file();
// Whether some running process runs that program file (same file, by identity).
bool program_file_running(const fs::path& file);

// ---- Opening with the desktop (open.cpp) ----

// Open a path or a text (address) with the desktop's default handler; the
// error is "couldn't open it (<the system's message>)".
Result<void> shell_open_path(const fs::path& path);
Result<void> shell_open(const std::string& text);

// Shows a file selected in the file manager (org.freedesktop.FileManager1);
// without one on the session bus, opens its folder.
Result<void> show_in_explorer(const fs::path& path);

// ---- Shortcuts (shortcuts.cpp) ----

// A Desktop Entry "Tamberlin 4 Zarore.desktop" that runs `target` in its own
// folder. Removing takes only a file or a link of that name and always
// succeeds; creating fails with "couldn't make a shortcut".
enum class ShortcutPlace { Desktop, StartMenu };
Result<void> set_shortcut(ShortcutPlace where, bool create, const fs::path& target, const fs::path& icon);
// The folder a shortcut goes to.
fs::path shortcut_folder(ShortcutPlace where);

// ---- Graphics adapters (video_controllers.cpp) ----

// The names of the graphics adapters, in the system's order.
std::vector<std::string> list_video_controllers();
// The display, VGA and 3D controllers of `lspci -mm` output as "<vendor> <device>".
std::vector<std::string> video_controllers_from_lspci(std::string_view output);

// ---- Zips (unpack_zip.cpp) ----

// Unpacks the zip open at `zip` into a folder with bsdtar. bsdtar reads it
// through the descriptor, from its start, so what is unpacked is the file
// that was opened, whatever stands at its name by then. The error is the
// system's text when a write failed for want of room (no space left, a
// quota, a file-size limit), else `failed`.
Result<void> unpack_zip(const FileDescriptor& zip, const fs::path& folder, std::string_view failed);
// The same for the regular file at `zip` (links followed).
Result<void> unpack_zip(const fs::path& zip, const fs::path& folder, std::string_view failed);

}  // namespace qor::platform
