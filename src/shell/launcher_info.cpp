/*
 * Answers the shell's own commands: page texts built from build-time macros and opened through the
 * platform's shell opener, the launcher version, environment test switches, the licences folder,
 * free disk space and the graphics adapter list. Free space is measured for a folder that may not
 * exist yet, by walking up to its nearest existing ancestor.
 */
#include "shell/launcher_info.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/text.h"

namespace qor::shell {

namespace fs = std::filesystem;

Json to_json(const DiskSpace& space) { return Json{{"free", space.free}, {"drive", space.drive}}; }

std::string repository_page() { return std::string("https://github.com/") + QOR_REPOSITORY; }

std::string issue_page() { return repository_page() + "/issues"; }

std::string donation_page() { return QOR_DONATION_URL; }

Result<void> open_link(std::string_view which) {
    if (which == "issues") return platform::shell_open(issue_page());
    if (which == "coffee") return platform::shell_open(donation_page());
    if (which == "project") return platform::shell_open(repository_page());
    return std::unexpected(std::string("unknown link"));
}

Result<void> open_project_page() { return platform::shell_open(repository_page()); }

std::string launcher_version() {
    // Kept as a line of text, answered without its line break.
    const std::string stored = QOR_LAUNCHER_VERSION "\n";
    // Trailing spaces, tabs and line breaks are cut, so "1.2.3" gives "1.2.3". An all-blank value
    // gives npos + 1, which is 0, and so the empty text.
    return stored.substr(0, stored.find_last_not_of(" \t\r\n") + 1);
}

std::optional<std::string> test_switch(const char* variable) {
    const char* value = std::getenv(variable);
    // An unset, empty or non-UTF-8 variable all answer none.
    if (!value || !*value || !platform::is_utf8(value)) return std::nullopt;
    return std::string(value);
}

bool licences_folder(const std::optional<fs::path>& resources, bool open) {
    if (!resources) return false;
    const fs::path folder = *resources / "builder" / "licenses";
    std::error_code ec;
    // The error_code form makes a failed check answer false instead of throwing.
    if (!fs::is_directory(folder, ec)) return false;
    if (open) (void)platform::shell_open_path(folder);  // a failure to open is not the player's concern here
    return true;
}

namespace {

bool exists_following_links(const fs::path& path) {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing and the walk goes on to its parent.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string drive_text(const fs::path& folder) {
    // Every path lies under the root: the one mount point known without the table.
    const std::string mount_point = platform::mount_point_of(folder).value_or("/").native();
    return platform::is_utf8(mount_point) ? mount_point : std::string();
}

std::optional<DiskSpace> disk_space(const std::string& text) {
    fs::path path(text);
    // For "/home/u/new/dir" where only /home/u exists, dir and new are dropped and /home/u is
    // measured. The loop stops with none at a root, whose parent is itself, or at an empty path,
    // as "a" gives after "a/b".
    while (!exists_following_links(path)) {
        fs::path parent = path.parent_path();
        if (path.empty() || parent == path) return std::nullopt;
        path = std::move(parent);
    }
    auto free = platform::free_disk_bytes(path);
    if (!free.ok) return std::nullopt;
    return DiskSpace{free.bytes, drive_text(path)};
}

std::vector<std::string> gpu_names() { return platform::list_video_controllers(); }

}  // namespace qor::shell
