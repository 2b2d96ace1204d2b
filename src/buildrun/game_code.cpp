/*
 * Reads release.toml files to learn a game-code release's version and whether this launcher may
 * build it, comparing versions as three unsigned numbers. It chooses the newest usable release in
 * <install>/builder/game over the launcher's own src, and prunes that store. pick_game_code walks
 * the store with child_folders and accepts a folder only when release_text_version passes and the
 * folder's name equals the version text. prune_game_code relies on a StoreEntries snapshot from
 * store_entries taken before a build. An entry is removed only if its name, device and inode are
 * unchanged and no work claim covers it.
 */
#include "buildrun/game_code.h"

#include <sys/stat.h>

#include <toml++/toml.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/removal.h"
#include "platform/text.h"
#include "platform/work_claims.h"
#include "records/toml_text.h"

namespace qor::buildrun {

namespace {

using platform::trim_space;

Result<toml::table> parse_release_toml(std::string_view text) {
    auto document = parse_toml_document(text);
    if (!document) return std::unexpected("release.toml: " + document.error());
    return std::move(*document);
}

Result<toml::table> read_release_toml(const fs::path& folder) {
    auto text = release_toml_text(folder);
    if (!text) return std::unexpected(text.error());
    return parse_release_toml(*text);
}

// The name the work on a store entry is claimed under: the version for a
// version's work names, else the entry's own name.
std::string_view work_name_of(std::string_view entry) {
    // For example "1.2.0.unpack" gives "1.2.0", so a claim on either the entry or its version
    // protects it. Only the first matching suffix is cut.
    for (std::string_view suffix : kWorkSuffixes)
        if (entry.ends_with(suffix)) return entry.substr(0, entry.size() - suffix.size());
    return entry;
}

bool work_runs_on(const fs::path& store, std::string_view entry) {
    return platform::work_claimed(store, entry) || platform::work_claimed(store, work_name_of(entry));
}

// The launcher's own game code falls back to its VERSION file.
std::string own_game_code_version(const fs::path& src) {
    // A release.toml that is missing or refused falls through to VERSION. When neither reads, the
    // version is empty, parse_version rejects it, and any valid store release then wins.
    if (auto version = release_toml_version(src)) return *version;
    auto text = platform::read_utf8_file(src / "VERSION");
    return text ? std::string(trim_space(*text)) : std::string();
}

}  // namespace

std::string version_text(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

Version launcher_version() {
    // Parsed once, on the first call. An unparsable launcher version becomes 0.0.0, which still
    // meets a release with no min_launcher, since that minimum is also 0.0.0.
    static const Version version = parse_version(QOR_LAUNCHER_VERSION).value_or(Version{});
    return version;
}

std::optional<Version> parse_version(std::string_view text) {
    text = trim_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    std::uint32_t numbers[3];
    for (int i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        if (dot == std::string_view::npos && i < 2) return std::nullopt;
        auto number = platform::read_number<std::uint32_t>(trim_space(text.substr(0, dot)));
        if (!number) return std::nullopt;
        numbers[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return Version{numbers[0], numbers[1], numbers[2]};
}

std::optional<Version> version_after_derira(std::string_view text) {
    auto words = platform::split_space(text);
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "Zarore") return i + 1 < words.size() ? parse_version(words[i + 1]) : std::nullopt;
    return std::nullopt;
}

Result<std::string> release_toml_text(const fs::path& folder, FinalLink link) {
    auto text = platform::read_utf8_file(folder / "release.toml", platform::kSmallFileLimit, link);
    if (!text) return std::unexpected(std::string("no release.toml"));
    return std::move(*text);
}

bool holds_release_toml(const fs::path& folder, FinalLink link) {
    const fs::path file = folder / "release.toml";
    if (link == FinalLink::Followed) return platform::is_file(file);
    std::error_code ec;
    // symlink_status does not follow the final link, so a link to a file is not regular here. An
    // error gives a status that is not regular, hence false.
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

Result<std::string> release_toml_version(const fs::path& folder, FinalLink link) {
    auto text = release_toml_text(folder, link);
    if (!text) return std::unexpected(text.error());
    return release_text_version(*text);
}

Result<std::string> release_text_version(std::string_view text) {
    auto release = parse_release_toml(text);
    if (!release) return std::unexpected(release.error());
    const auto* version = (*release)["version"].as_string();
    if (!version) return std::unexpected(std::string("release.toml: no version"));
    const auto* protocol = (*release)["protocol"].as_integer();
    // A protocol of 3 or more is refused whatever min_launcher says. A protocol that is not an
    // integer is ignored.
    bool too_new = protocol && protocol->get() >= 3;
    Version minimum{};
    if (const auto* min_launcher = (*release)["min_launcher"].as_string())
        minimum = parse_version(min_launcher->get()).value_or(Version{});
    if (!too_new && launcher_version() >= minimum) return version->get();
    // The message names the minimum even when the protocol caused the refusal, in which case it
    // may read 0.0.0.
    return std::unexpected("game update " + platform::quote_prefix(version->get()) + " needs launcher " +
                           version_text(minimum) + " or newer");
}

std::optional<std::int64_t> release_toml_protocol(const fs::path& folder) {
    auto release = read_release_toml(folder);
    if (!release) return std::nullopt;
    if (const auto* protocol = (*release)["protocol"].as_integer()) return protocol->get();
    return std::nullopt;
}

fs::path game_code_store(const fs::path& install) { return install / "builder" / "game"; }

GameCode pick_game_code(const fs::path& src, const fs::path& install) {
    GameCode choice{src, own_game_code_version(src)};
    std::error_code ec;
    fs::directory_iterator listing(game_code_store(install), ec);
    if (ec) return choice;
    // When the launcher's own version does not parse, chosen is empty and the first valid store
    // release is taken.
    std::optional<Version> chosen = parse_version(choice.version);
    while (auto folder = child_folders(listing)) {
        // Work in progress or left over (<V>.copy, <V>.unpack) has a name of its own.
        auto version_text = release_toml_version(folder->path());
        // Comparing the folder name with the version text keeps work folders such as "1.3.0.copy"
        // out, even when they hold a complete release.toml.
        if (!version_text || folder->path().filename() != *version_text) continue;
        auto version = parse_version(*version_text);
        // Only a strictly greater version replaces the choice; an equal store release does not.
        if (!version || (chosen && *version <= *chosen)) continue;
        choice = {folder->path(), *version_text};
        chosen = version;
    }
    return choice;
}

StoreEntries store_entries(const fs::path& install) {
    StoreEntries entries;
    std::error_code ec;
    fs::directory_iterator listing(game_code_store(install), ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        struct stat info {};
        // lstat records a link by its own device and inode, not by its target's.
        if (::lstat(listing->path().c_str(), &info) == 0)
            entries.insert({listing->path().filename().string(), info.st_dev, info.st_ino});
    }
    return entries;
}

void prune_game_code(const fs::path& install, const fs::path& kept, const StoreEntries& before) {
    const fs::path store = game_code_store(install);
    for (const StoreEntry& entry : store_entries(install)) {
        const fs::path path = store / entry.name;
        // An entry recreated under the same name during the build has a new inode. It is therefore
        // not in `before` and is kept.
        if (path != kept && before.contains(entry) && !work_runs_on(store, entry.name)) platform::remove_path(path);
    }
}

std::optional<fs::directory_entry> child_folders(fs::directory_iterator& listing) {
    std::error_code ec;
    while (listing != fs::directory_iterator()) {
        fs::directory_entry entry = *listing;
        listing.increment(ec);
        // On an increment error the listing is reset to its end, so the entry already taken is
        // still checked and the loop then stops.
        if (ec) listing = fs::directory_iterator();
        std::error_code type_error;
        // is_directory follows links, and an entry whose type cannot be read is skipped.
        if (entry.is_directory(type_error) && !type_error) return entry;
    }
    return std::nullopt;
}

std::optional<fs::directory_entry> release_toml_folder(fs::directory_iterator& listing, FinalLink link) {
    while (auto folder = child_folders(listing))
        if (holds_release_toml(folder->path(), link)) return folder;
    return std::nullopt;
}

}  // namespace qor::buildrun
