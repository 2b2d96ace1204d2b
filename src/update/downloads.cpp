#include "update/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "platform/work_claims.h"
#include "update/release_addresses.h"
#include "update/release_list.h"

namespace qor::update {

namespace {

constexpr std::string_view kUnfinished = "The download didn't finish. Check your connection and try again.";
constexpr std::string_view kReplaced = "The download was changed on disk while it ran. Try again.";
constexpr std::string_view kDownloading = "This update is already downloading.";
constexpr std::string_view kInstalling = "This version is already being installed.";
constexpr std::string_view kFileInstalling = "A game file is already being installed.";
constexpr std::string_view kOverlapsStore =
    "That is part of this install's game code (builder/game in the install folder) or holds it. "
    "Choose a game zip file or folder from elsewhere.";
constexpr std::string_view kNoGameCode = "No game code there: no release.toml in it or one folder down.";
constexpr std::size_t kCopyBlock = 64 * 1024;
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

// ---- Transfers ----

// The file a transfer writes, made fresh at its work name.
struct PartFile {
    fs::path path;
    platform::FileDescriptor fd;
};

// Whatever stands at the name is removed first, never followed; the new
// file is made there, so nothing a link names is written.
Result<PartFile> fresh_part_file(const fs::path& path) {
    platform::remove_path(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(platform::os_error_text(errno));
    return PartFile{path, platform::FileDescriptor(fd)};
}

// Whether the part's name still holds the file the transfer wrote.
bool still_in_place(const PartFile& part) { return platform::same_file(part.fd.get(), part.path); }

// Copies curl's output into the part file until its end. A failed write
// answers the system's text (a full disk, a quota).
Result<void> copy_output(int from, int into) {
    std::string buffer(kCopyBlock, '\0');
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(std::string(kUnfinished));
        if (auto written = platform::write_all(into, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            !written)
            return written;
    }
}

// curl writes to its standard output, which goes into the part file: curl
// opens no path of its own, and a write that fails gives the system's reason.
Result<void> transfer(std::string_view url, int max_seconds, const PartFile& part) {
    platform::ChildSpec curl;
    curl.program = platform::system_tool_path("curl");
    curl.args = {"-sSfL", "--max-time", std::to_string(max_seconds), std::string(url)};
    curl.out = platform::Stream::Pipe;
    auto started = platform::spawn_child(curl);
    if (!started) return std::unexpected(std::string(kUnfinished));
    platform::FileDescriptor output(std::exchange(started->out_fd, -1));
    auto copied = copy_output(output.get(), part.fd.get());
    if (!copied) platform::kill_process_tree(static_cast<std::uint32_t>(started->pid));
    output.reset();
    const int exit_code = platform::wait_child(*started);
    if (!copied) return copied;
    if (exit_code != 0) return std::unexpected(std::string(kUnfinished));
    return {};
}

// Downloads `url` into a fresh `part` and checks it against `sha256`. A
// failed transfer, a part file that was replaced or a wrong digest removes
// the part file; a read failure keeps it.
Result<PartFile> checked_download(std::string_view url, const fs::path& path, int max_seconds, std::string_view sha256,
                                  std::string_view mismatch) {
    auto part = fresh_part_file(path);
    if (!part) return std::unexpected(part.error());
    if (auto fetched = transfer(url, max_seconds, *part); !fetched) {
        platform::remove_path(path);
        return std::unexpected(fetched.error());
    }
    if (!still_in_place(*part)) {
        platform::remove_path(path);
        return std::unexpected(std::string(kReplaced));
    }
    auto digest = check::range_sha256(part->fd, 0, UINT64_MAX);
    if (!digest) return std::unexpected(digest.error());
    if (check::sha256_hex(*digest) != platform::ascii_lower(sha256)) {
        platform::remove_path(path);
        return std::unexpected(std::string(mismatch));
    }
    return part;
}

// Renames the checked part file to `target`, when its name still holds it,
// and opens it there for reading: the name must then hold that same file.
// Held open for reading only, as a file open for writing cannot be started.
Result<platform::FileDescriptor> rename_part(const PartFile& part, const fs::path& target) {
    if (!still_in_place(part)) {
        platform::remove_path(part.path);
        return std::unexpected(std::string(kReplaced));
    }
    std::error_code ec;
    fs::rename(part.path, target, ec);
    if (ec) return os_failure(ec);
    platform::FileDescriptor renamed(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!renamed || !platform::same_file(part.fd.get(), target)) {
        platform::remove_path(target);
        return std::unexpected(std::string(kReplaced));
    }
    return renamed;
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
// Its release.toml must be a file of the zip: a link could name any file.
Result<void> check_unpacked(const Result<void>& unpacked, const fs::path& folder, const std::string& version) {
    if (!unpacked) return unpacked;
    auto found = buildrun::release_toml_version(folder, buildrun::FinalLink::Refused);
    if (!found) return std::unexpected(found.error());
    if (*found != version)
        return std::unexpected("the download holds version " + platform::quote_prefix(*found) + ", not " +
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

// The names a download or an install of `version` works under in the store.
void remove_work_of(const fs::path& store, const std::string& version) {
    for (std::string_view suffix : buildrun::kWorkSuffixes)
        platform::remove_path(store / (version + std::string(suffix)));
}

Result<void> unpack_download(const GameDownload& request, const fs::path& store) {
    const std::string& version = request.version;
    const fs::path unpack = store / (version + ".unpack");
    auto part = checked_download(request.url, store / (version + ".zip.part"), 300, request.sha256,
                                 "The download isn't the file GitHub lists for this update. Try again later.");
    if (!part) return std::unexpected(part.error());
    std::error_code ec;
    fs::create_directory(unpack, ec);
    if (ec) return os_failure(ec);
    // Unpacked through the descriptor the digest was taken from: whatever
    // stands at the part's name now, the checked bytes are what is unpacked.
    auto unpacked = platform::unpack_zip(part->fd, unpack, "couldn't unpack the update");
    platform::remove_path(part->path);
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

bool is_zip_file(const fs::path& path) {
    std::error_code ec;
    return platform::equals_ignoring_ascii_case(path.extension().string(), ".zip") && fs::is_regular_file(path, ec);
}

// Removes the unpack folder of a chosen zip when the install ends, however it ends.
struct UnpackFolder {
    fs::path path;
    explicit UnpackFolder(fs::path where) : path(std::move(where)) { platform::remove_path(path); }
    ~UnpackFolder() { platform::remove_path(path); }
};

// A release.toml that is a link counts in a folder the player chose, where
// it may be meant; never in a zip, where it could name any file.
buildrun::FinalLink release_link(bool from_zip) {
    return from_zip ? buildrun::FinalLink::Refused : buildrun::FinalLink::Followed;
}

// The folder holding release.toml: the source itself or its first such sub-folder.
std::optional<fs::path> release_folder(const fs::path& source, buildrun::FinalLink link) {
    if (buildrun::holds_release_toml(source, link)) return source;
    std::error_code ec;
    fs::directory_iterator listing(source, ec);
    if (ec) return std::nullopt;
    auto folder = buildrun::release_toml_folder(listing, link);
    if (!folder) return std::nullopt;
    return folder->path();
}

// Whether `path` (links resolved) lies inside `folder`.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path real_folder = fs::canonical(folder, ec);
    return !ec && platform::path_begins_with(real, real_folder);
}

// The game-code folder of a source: never one that leads into the store
// (through a link one folder down), and for a zip one inside the zip.
Result<fs::path> game_code_folder(const fs::path& source, const fs::path& store, bool from_zip) {
    auto folder = release_folder(source, release_link(from_zip));
    if (!folder || (from_zip && !lies_inside(*folder, source))) return std::unexpected(std::string(kNoGameCode));
    if (!from_zip && platform::paths_nested(*folder, store)) return std::unexpected(std::string(kOverlapsStore));
    return *folder;
}

// The copy of the game code. Links are left out: one in a player's folder
// could reach anywhere. Its release.toml is the text that was read, also
// when the folder's own is a link.
Result<void> copy_game_code(const fs::path& folder, const std::string& release, const fs::path& copy) {
    if (auto copied = platform::copy_tree(folder, copy, platform::FileLinks::LeftOut); !copied)
        return std::unexpected(copied.error().error);
    return platform::write_file_atomically(copy / "release.toml", release);
}

// ---- The checked installer ----

// The installer that passed its check: its path, the file itself held
// open, so that only that file is ever started from the path, and what its
// bytes were checked against.
struct CheckedInstaller {
    fs::path path;
    platform::FileDescriptor file;
    std::string sha256;  // lower-case hex
    std::uint64_t size;
};

struct CheckedInstallerSlot {
    std::mutex lock;
    std::optional<CheckedInstaller> installer;
};

CheckedInstallerSlot& checked_installer() {
    static CheckedInstallerSlot slot;
    return slot;
}

void keep_checked_installer(CheckedInstaller installer) {
    std::lock_guard guard(checked_installer().lock);
    checked_installer().installer = std::move(installer);
}

std::optional<CheckedInstaller> take_checked_installer() {
    std::lock_guard guard(checked_installer().lock);
    return std::exchange(checked_installer().installer, std::nullopt);
}

std::unexpected<std::string> not_started(const std::string& why) {
    return std::unexpected("couldn't start the installer: " + why);
}

// The held file must still hold the checked bytes and no more: a rewrite
// in place keeps the file and its name, not its bytes. Read through the
// held descriptor, as far as the checked size; `held` is its status now.
Result<void> holds_checked_bytes(const CheckedInstaller& installer, const struct stat& held) {
    auto digest = check::range_sha256(installer.file, 0, installer.size);
    if (!digest) return not_started(digest.error());
    if (static_cast<std::uint64_t>(held.st_size) != installer.size || check::sha256_hex(*digest) != installer.sha256)
        return std::unexpected(std::string(kReplaced));
    return {};
}

// The program is started by its path with its arguments, as any other; the
// path must still hold the file that was checked, with the checked bytes,
// right before it is made runnable (through the held file) and started.
// Nothing is started when the path holds nothing.
Result<void> start_installer(const CheckedInstaller& installer) {
    struct stat named {
    }, held{};
    if (::lstat(installer.path.c_str(), &named) != 0) return not_started(platform::os_error_text(errno));
    if (!platform::same_file(installer.file.get(), installer.path) || ::fstat(installer.file.get(), &held) != 0)
        return std::unexpected(std::string(kReplaced));
    if (auto unchanged = holds_checked_bytes(installer, held); !unchanged) return unchanged;
    ::fchmod(installer.file.get(), (held.st_mode & 07777) | S_IXUSR);
    platform::ChildSpec spec;
    spec.program = installer.path;
    spec.args = {"/P", "/UPDATE", "/R"};
    spec.out = platform::Stream::Inherit;
    spec.err = platform::Stream::Inherit;
    auto started = platform::spawn_child(spec);
    if (!started) return not_started(started.error());
    // The launcher ends while it runs; should the installer end first, it is reaped.
    platform::reap_when_ended(*started);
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
    auto claim = platform::WorkClaim::take(store, version, kDownloading);
    if (!claim) return std::unexpected(claim.error());
    remove_work_of(store, version);
    if (auto installed = unpack_download(request, store); !installed) return std::unexpected(installed.error());
    write_notes(store / version, request.notes);
    return version;
}

Result<std::string> install_game_file(const Running& running, std::string_view install, const fs::path& path) {
    if (running.busy.load())
        return std::unexpected(std::string("A build is running. Install the game file when it has finished."));
    if (platform::trim_space(install).empty()) return std::unexpected(std::string("No install folder."));
    const fs::path store = buildrun::game_code_store(install);
    if (auto made = create_store(store); !made) return std::unexpected(made.error());
    return install_game_code(path, store);
}

Result<std::string> install_game_code(const fs::path& path, const fs::path& store) {
    const bool from_zip = !platform::is_dir(path);
    if (from_zip && !is_zip_file(path))
        return std::unexpected(std::string("Choose a game zip file or the folder it unpacks to."));
    // Installing from the store itself would remove or copy into what it reads.
    if (platform::paths_nested(path, store)) return std::unexpected(std::string(kOverlapsStore));
    auto unpack_claim = platform::WorkClaim::take(store, "file.unpack", kFileInstalling);
    if (!unpack_claim) return std::unexpected(unpack_claim.error());
    UnpackFolder unpack(store / "file.unpack");
    fs::path source = path;
    if (from_zip) {
        std::error_code ec;
        fs::create_directory(unpack.path, ec);
        if (ec) return os_failure(ec);
        if (auto unpacked = platform::unpack_zip(path, unpack.path, "couldn't unpack that zip"); !unpacked)
            return std::unexpected(unpacked.error());
        source = unpack.path;
    }
    auto folder = game_code_folder(source, store, from_zip);
    if (!folder) return std::unexpected(folder.error());
    auto release = buildrun::release_toml_text(*folder, release_link(from_zip));
    if (!release) return std::unexpected(release.error());
    auto version = buildrun::release_text_version(*release);
    if (!version) return std::unexpected(version.error());
    if (!plain_version(*version))
        return std::unexpected("the game code's version \"" + platform::quote_prefix(*version) +
                               "\" isn't a version number");
    auto claim = platform::WorkClaim::take(store, *version, kInstalling);
    if (!claim) return std::unexpected(claim.error());
    remove_work_of(store, *version);
    const fs::path copy = store / (*version + ".copy");
    if (auto copied = copy_game_code(*folder, *release, copy); !copied) return std::unexpected(copied.error());
    if (auto moved = move_into_place(copy, store / *version); !moved) return std::unexpected(moved.error());
    return *version;
}

Result<void> download_launcher_update(const Running& running, const LauncherDownload& request) {
    if (running.busy.load())
        return std::unexpected(std::string("A build is running. Update the launcher when it has finished."));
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
    auto claim = platform::WorkClaim::take(folder, name, kDownloading);
    if (!claim) return std::unexpected(claim.error());
    const fs::path installer = folder / name;
    platform::remove_path(installer);
    auto part = checked_download(request.url, folder / (name + ".part"), 600, request.sha256,
                                 "The download isn't the file GitHub lists for this launcher. Try again later.");
    if (!part) return std::unexpected(part.error());
    auto checked = rename_part(*part, installer);
    if (!checked) return std::unexpected(checked.error());
    // Its bytes matched the published digest; so must those it is started with.
    struct stat held {};
    if (::fstat(checked->get(), &held) != 0) return std::unexpected(platform::os_error_text(errno));
    keep_checked_installer({installer, std::move(*checked), platform::ascii_lower(request.sha256),
                            static_cast<std::uint64_t>(held.st_size)});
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
