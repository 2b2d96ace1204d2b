// Places on Linux: the user's folders by the XDG rules, the launcher's own
// folders among them, the system's tools and temporary folder, and the
// free space of a disk (statvfs) and the mount point that holds a path.
#include <sys/statvfs.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/user_folders.h"

namespace qor::platform {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> xdg_folder(const char* name) {
    auto value = env_value(name);
    if (!value || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> home_folder() {
    if (auto home = env_value("HOME")) return fs::path(*home);
    return std::nullopt;
}

fs::path user_data_home() {
    if (auto data = xdg_folder("XDG_DATA_HOME")) return *data;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return fs::path();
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

fs::path temp_dir() {
    if (auto tmp = env_value("TMPDIR")) return fs::path(*tmp);
    return fs::path("/tmp");
}

fs::path system_tool_path(const std::string& name) { return fs::path("/usr/bin") / name; }

FreeBytes free_disk_bytes(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return {};
    return FreeBytes{true, static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize)};
}

namespace {

// A line of the mount table is some hundred bytes: room for many thousands of mounts.
constexpr std::uint64_t kMountTableLimit = std::uint64_t{16} << 20;

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, tab, line feed or backslash in a mount point
// as a backslash and three octal digits ("\040").
std::string unescape_mount_point(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && is_octal_digit(field[at + 1]) &&
            is_octal_digit(field[at + 2]) && is_octal_digit(field[at + 3])) {
            text += static_cast<char>((field[at + 1] - '0') << 6 | (field[at + 2] - '0') << 3 | (field[at + 3] - '0'));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

// The mount point of a mountinfo line: its fifth field.
std::optional<std::string> mount_point_field(std::string_view line) {
    for (int skipped = 0; skipped < 4; ++skipped) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        line.remove_prefix(space + 1);
    }
    return unescape_mount_point(line.substr(0, line.find(' ')));
}

// Whether the resolved path lies at or below the mount point.
bool mount_holds(std::string_view mount_point, std::string_view resolved) {
    if (mount_point.empty() || !resolved.starts_with(mount_point)) return false;
    return mount_point.size() == resolved.size() || mount_point.ends_with('/') || resolved[mount_point.size()] == '/';
}

}  // namespace

std::optional<fs::path> mount_point_of(const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    auto table = read_file_bytes("/proc/self/mountinfo", kMountTableLimit);
    if (!table) return std::nullopt;
    std::optional<std::string> best;
    for (const std::string& line : split_lines(*table)) {
        auto mount_point = mount_point_field(line);
        if (!mount_point || !mount_holds(*mount_point, resolved.native())) continue;
        if (!best || mount_point->size() >= best->size()) best = std::move(mount_point);
    }
    if (!best) return std::nullopt;
    return fs::path(*best);
}

}  // namespace qor::platform
