#include "update/downloads.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "buildrun/game_code.h"
#include "check/digest_memo.h"
#include "platform/files.h"
#include "platform/folder_trees.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/removal.h"
#include "platform/text.h"
#include "update/release_addresses.h"
#include "update/release_list.h"

namespace qor::update {

namespace {

constexpr std::string_view kUnfinished = "The download didn't finish. Check your connection and try again.";
constexpr std::size_t kDigestLength = 64;
constexpr auto kInstallerGrace = std::chrono::milliseconds(300);

std::unexpected<std::string> os_failure(const std::error_code& ec) {
    return std::unexpected(platform::os_error_text(ec.value()));
}

// "x.y.z" exactly: three numbers, ASCII digits only, each within 32 bits.
bool plain_version(std::string_view text) {
    if (std::count(text.begin(), text.end(), '.') != 2) return false;
    if (text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
    return buildrun::parse_version(text).has_value();
}

// The fixed address of a download, or with the test feed any local file.
bool allowed_address(std::string_view url, std::string_view tag, std::string_view file) {
    if (url == release_download_address(tag, file)) return true;
    return update_feed().has_value() && url.starts_with("file:///");
}

// Runs curl into `part` and checks the result against `sha256`. A failed
// transfer or a wrong digest removes the part file; a read failure keeps it.
Result<void> checked_download(std::string_view url, const fs::path& part, int max_seconds, std::string_view sha256,
                              std::string_view mismatch) {
    platform::ChildSpec curl;
    curl.program = platform::system_tool_path("curl");
    curl.args = {"-sSfL", "--max-time", std::to_string(max_seconds), "-o", part.string(), std::string(url)};
    auto started = platform::spawn_child(curl);
    if (!started || platform::wait_child(*started) != 0) {
        platform::remove_path(part);
        return std::unexpected(std::string(kUnfinished));
    }
    auto digest = check::file_sha256_hex(part);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != platform::ascii_lower(sha256)) {
        platform::remove_path(part);
        return std::unexpected(std::string(mismatch));
    }
    return {};
}

// Replaces `target` with the folder `ready` by a rename.
Result<void> move_into_place(const fs::path& ready, const fs::path& target) {
    platform::remove_path(target);
    std::error_code ec;
    fs::rename(ready, target, ec);
    if (ec) return os_failure(ec);
    return {};
}

// The release in `unpacked` must be the version asked for and runnable here.
Result<void> check_unpacked(bool unpacked, const fs::path& folder, const std::string& version) {
    if (!unpacked) return std::unexpected(std::string("couldn't unpack the update"));
    auto found = buildrun::release_toml_version(folder);
    if (!found) return std::unexpected(found.error());
    if (*found != version) return std::unexpected("the download holds version " + platform::quote_prefix(*found) + ", not " +
                                                    platform::quote_prefix(version));
    return {};
}

// Written after the game code is in place. A notes.md of the release that
// is a link is removed first, so the write cannot go through it.
void write_notes(const fs::path& folder, std::string_view notes) {
    const fs::path file = folder / "notes.md";
    platform::remove_path(file);
    (void)platform::write_file_atomically(file, notes);
}

Result<void> unpack_download(const GameDownload& request, const fs::path& store) {
    const std::string& version = request.version;
    const fs::path part = store / (version + ".zip.part");
    const fs::path unpack = store / (version + ".unpack");
    auto downloaded = checked_download(request.url, part, 300, request.sha256,
                                       "The download isn't the file GitHub lists for this update. Try again later.");
    if (!downloaded) return downloaded;
    platform::remove_path(unpack);
    std::error_code ec;
    fs::create_directory(unpack, ec);
    if (ec) return os_failure(ec);
    bool unpacked = platform::unpack_zip(part, unpack);
    platform::remove_path(part);
    if (auto checked = check_unpacked(unpacked, unpack, version); !checked) {
        platform::remove_path(unpack);
        return checked;
    }
    return move_into_place(unpack, store / version);
}

Result<void> create_store(const fs::path& store) {
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return os_failure(ec);
    return {};
}

bool is_zip_name(const fs::path& path) { return platform::equals_ignoring_ascii_case(path.extension().string(), ".zip"); }

// Removes the unpack folder of a chosen zip when the install ends, however it ends.
struct UnpackFolder {
    fs::path path;
    explicit UnpackFolder(fs::path where) : path(std::move(where)) { platform::remove_path(path); }
    ~UnpackFolder() { platform::remove_path(path); }
};

// The folder holding release.toml: the source itself or its first such sub-folder.
std::optional<fs::path> game_code_folder(const fs::path& source) {
    if (platform::is_file(source / "release.toml")) return source;
    std::error_code ec;
    fs::directory_iterator listing(source, ec);
    if (ec) return std::nullopt;
    auto folder = buildrun::release_toml_folder(listing);
    if (!folder) return std::nullopt;
    return folder->path();
}

// ---- The checked installer ----

struct CheckedInstaller {
    std::mutex lock;
    std::optional<fs::path> path;
};

CheckedInstaller& checked_installer() {
    static CheckedInstaller installer;
    return installer;
}

void keep_checked_installer(fs::path path) {
    std::lock_guard guard(checked_installer().lock);
    checked_installer().path = std::move(path);
}

std::optional<fs::path> take_checked_installer() {
    std::lock_guard guard(checked_installer().lock);
    return std::exchange(checked_installer().path, std::nullopt);
}

Result<void> start_installer(const fs::path& installer) {
    std::error_code ec;
    fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, ec);
    platform::ChildSpec spec;
    spec.program = installer;
    spec.args = {"/P", "/UPDATE", "/R"};
    spec.out = platform::Stream::Inherit;
    spec.err = platform::Stream::Inherit;
    auto started = platform::spawn_child(spec);
    if (!started) return std::unexpected("couldn't start the installer: " + started.error());
    return {};
}

}  // namespace

Result<std::string> download_game_update(const GameDownload& request) {
    const std::string& version = request.version;
    bool acceptable = plain_version(version) && request.sha256.size() == kDigestLength &&
                      allowed_address(request.url, "v" + version, "qorrecomp-game-" + version + ".zip");
    if (!acceptable) return std::unexpected(std::string("not a game update"));
    const fs::path store = buildrun::game_code_store(request.install);
    if (auto made = create_store(store); !made) return std::unexpected(made.error());
    if (auto installed = unpack_download(request, store); !installed) return std::unexpected(installed.error());
    write_notes(store / version, request.notes);
    return version;
}

Result<std::string> install_game_file(const Running& running, std::string_view install,
                                      const fs::path& path) {
    if (running.busy.load()) return std::unexpected(std::string("A build is running. Install the game file when it has finished."));
    if (platform::trim_space(install).empty()) return std::unexpected(std::string("No install folder."));
    const fs::path store = buildrun::game_code_store(install);
    if (auto made = create_store(store); !made) return std::unexpected(made.error());
    return install_game_code(path, store);
}

Result<std::string> install_game_code(const fs::path& path, const fs::path& store) {
    UnpackFolder unpack(store / "file.unpack");
    fs::path source = path;
    if (!platform::is_dir(path)) {
        std::error_code ec;
        if (!is_zip_name(path) || !fs::is_regular_file(path, ec))
            return std::unexpected(std::string("Choose a game zip file or the folder it unpacks to."));
        fs::create_directory(unpack.path, ec);
        if (ec) return os_failure(ec);
        if (!platform::unpack_zip(path, unpack.path)) return std::unexpected(std::string("couldn't unpack that zip"));
        source = unpack.path;
    }
    auto folder = game_code_folder(source);
    if (!folder) return std::unexpected(std::string("No game code there: no release.toml in it or one folder down."));
    auto version = buildrun::release_toml_version(*folder);
    if (!version) return std::unexpected(version.error());
    if (!plain_version(*version))
        return std::unexpected("the game code's version \"" + platform::quote_prefix(*version) + "\" isn't a version number");
    const fs::path copy = store / (*version + ".copy");
    platform::remove_path(copy);
    // Links are left out: one in a player's folder could reach anywhere.
    if (auto copied = platform::copy_tree(*folder, copy, platform::FileLinks::LeftOut); !copied)
        return std::unexpected(copied.error().error);
    if (auto moved = move_into_place(copy, store / *version); !moved) return std::unexpected(moved.error());
    return *version;
}

Result<void> download_launcher_update(const Running& running, const LauncherDownload& request) {
    if (running.busy.load()) return std::unexpected(std::string("A build is running. Update the launcher when it has finished."));
    auto version = buildrun::parse_version(request.version);
    if (!version) return std::unexpected(std::string("not a launcher update"));
    const std::string v = buildrun::version_text(*version);
    const std::string name = "QOR-Zarore-Launcher-" + v + "-setup.exe";
    if (request.sha256.size() != kDigestLength || !allowed_address(request.url, "launcher-v" + v, name))
        return std::unexpected(std::string("not a launcher update"));
    const fs::path folder = platform::launcher_download_dir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_failure(ec);
    const fs::path installer = folder / name;
    platform::remove_path(installer);
    const fs::path part = folder / (name + ".part");
    auto downloaded = checked_download(request.url, part, 600, request.sha256,
                                       "The download isn't the file GitHub lists for this launcher. Try again later.");
    if (!downloaded) return downloaded;
    fs::rename(part, installer, ec);
    if (ec) return os_failure(ec);
    keep_checked_installer(installer);
    return {};
}

Result<void> run_launcher_update(std::function<void()> end_launcher) {
    auto installer = take_checked_installer();
    if (!installer) return std::unexpected(std::string("no checked installer"));
    if (auto started = start_installer(*installer); !started) return started;
    std::thread([end = std::move(end_launcher)] {
        std::this_thread::sleep_for(kInstallerGrace);
        end();
    }).detach();
    return {};
}

}  // namespace qor::update
