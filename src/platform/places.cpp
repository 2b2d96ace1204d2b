// Places on Linux: the user's folders by the XDG rules, the launcher's own
// folders among them, the system's tools and temporary folder, and the
// free space of a disk (statvfs).
#include <sys/statvfs.h>

#include <cstdlib>

#include "platform/platform.h"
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

}  // namespace qor::platform
