/*
 * Decides what updates to offer from the release list. Each release that is neither a draft nor a
 * prerelease is sorted by its tag into a launcher candidate or a game candidate, and the newest of
 * each is kept. check_updates first notes game code on disk that is newer than the built game,
 * then fetches the list; a newer game release drops that note. Release notes come from notes.md
 * beside the game code, else from the list or its cache. A release page is opened only when its
 * address starts with the project's releases prefix.
 */
#include "update/update_check.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "state/install_folder.h"
#include "platform/files.h"
#include "update/release_addresses.h"

namespace qor::update {

namespace {

using buildrun::Version;

// Release notes are a page of Markdown; a larger file is no notes file.
constexpr std::size_t kMaxNotesBytes = 4 * 1024 * 1024;
constexpr std::string_view kDigestPrefix = "sha256:";
constexpr std::size_t kDigestLength = 64;

bool blank(std::string_view text) { return platform::trim_space(text).empty(); }

std::string notes_file_text(const fs::path& code) {
    return platform::read_utf8_file(code / "notes.md", kMaxNotesBytes).value_or(std::string());
}

std::optional<Version> version_after_prefix(std::string_view tag, std::string_view prefix) {
    if (!tag.starts_with(prefix)) return std::nullopt;
    return buildrun::parse_version(tag.substr(prefix.size()));
}

std::string game_zip_name(const Version& version) {
    return "qorrecomp-game-" + buildrun::version_text(version) + ".zip";
}

struct GameCandidate {
    Version version;
    GameUpdate offer;
};

struct LauncherCandidate {
    Version version;
    LauncherUpdate offer;
};

// The release's game-code zip as an offer, when its digest has the right length.
std::optional<GameUpdate> game_offer(const ListJson& release, const Version& version) {
    const ListJson* assets = field(release, "assets");
    const ListJson* asset = assets ? find_asset(*assets, game_zip_name(version)) : nullptr;
    if (!asset) return std::nullopt;
    const std::string listed = text_field(*asset, "digest");
    std::string_view digest = listed;
    while (digest.starts_with(kDigestPrefix)) digest.remove_prefix(kDigestPrefix.size());
    if (digest.size() != kDigestLength) return std::nullopt;
    return GameUpdate{buildrun::version_text(version), text_field(*asset, "browser_download_url"), std::string(digest),
                      size_field(*asset, "size"), text_field(release, "body")};
}

LauncherUpdate launcher_offer(const ListJson& release, const Version& version) {
    // Made even without a usable installer: url and sha256 then stay empty and size 0, so the
    // offer still carries the page and notes. Portable is true when no uninstaller is found.
    LauncherUpdate offer{buildrun::version_text(version),
                         text_field(release, "html_url"),
                         text_field(release, "body"),
                         "",
                         "",
                         0,
                         !state::launcher_uninstaller().has_value()};
    if (auto asset = launcher_asset(release, version)) {
        offer.url = std::move(asset->url);
        offer.sha256 = std::move(asset->sha256);
        offer.size = asset->size;
    }
    return offer;
}

// A candidate replaces the one held only when it is strictly newer: among
// equal versions the release listed first wins.
template <class Candidate>
bool newer_than_held(const std::optional<Candidate>& held, const Version& version) {
    // Example: with 1.2.0 held, a later 1.2.0 is not taken but 1.2.1 is.
    return !held || held->version < version;
}

struct Candidates {
    std::optional<GameCandidate> game;
    std::optional<LauncherCandidate> launcher;
};

void consider(const ListJson& release, Candidates& found) {
    if (flag_field(release, "draft") || flag_field(release, "prerelease")) return;
    const std::string tag = text_field(release, "tag_name");
    // Example: launcher-v2.1.0 gives launcher version 2.1.0; v1.4.2 gives game version 1.4.2,
    // looked up as the asset qorrecomp-game-1.4.2.zip.
    if (auto version = version_after_prefix(tag, "launcher-v")) {
        if (newer_than_held(found.launcher, *version))
            found.launcher = LauncherCandidate{*version, launcher_offer(release, *version)};
        return;
    }
    auto version = version_after_prefix(tag, "v");
    if (!version) return;
    auto offer = game_offer(release, *version);
    // A game release without an acceptable zip is skipped, so an older release that has one can
    // still win.
    if (offer && newer_than_held(found.game, *version)) found.game = GameCandidate{*version, std::move(*offer)};
}

Candidates scan_list(const ListJson& list) {
    Candidates found;
    // A list that is no array yields no candidates.
    if (!list.is_array()) return found;
    for (const ListJson& release : list) consider(release, found);
    return found;
}

// Step one of the check: game code on disk that is newer than the built game.
void note_rebuild(const buildrun::GameCode& code, std::string_view built, UpdateCheck& check) {
    auto code_version = buildrun::parse_version(code.version);
    auto built_version = buildrun::version_after_derira(built);
    // Nothing is noted when either version fails to parse; only a strictly newer code version
    // counts.
    if (!code_version || !built_version || !(*built_version < *code_version)) return;
    check.rebuild = code.version;
    check.rebuild_notes = notes_file_text(code.folder);
}

}  // namespace

Json to_json(const GameUpdate& game) {
    return Json{{"version", game.version},
                {"url", game.url},
                {"sha256", game.sha256},
                {"size", game.size},
                {"notes", game.notes}};
}

Json to_json(const LauncherUpdate& launcher) {
    return Json{{"version", launcher.version},  {"page", launcher.page},     {"notes", launcher.notes},
                {"url", launcher.url},          {"sha256", launcher.sha256}, {"size", launcher.size},
                {"portable", launcher.portable}};
}

Json to_json(const UpdateCheck& check) {
    return Json{{"game", check.game ? to_json(*check.game) : Json(nullptr)},
                {"launcher", check.launcher ? to_json(*check.launcher) : Json(nullptr)},
                {"rebuild", check.rebuild ? Json(*check.rebuild) : Json(nullptr)},
                {"rebuild_notes", check.rebuild_notes},
                {"offline", check.offline}};
}

UpdateCheck check_updates(const fs::path& install, std::string_view built, bool fresh,
                          const std::optional<fs::path>& own_code, const ReleaseEndpoint& endpoint) {
    UpdateCheck check;
    // Without own code only a test feed goes on, and then only a launcher offer can result, since
    // the game offer below needs code.
    if (!own_code && !update_feed()) return check;
    std::optional<buildrun::GameCode> code;
    if (own_code) code = buildrun::pick_game_code(*own_code, install);
    if (code) note_rebuild(*code, built, check);

    auto list = fetch_releases(fresh, endpoint);
    // An offline answer still keeps the rebuild note found on disk.
    if (!list) {
        check.offline = true;
        return check;
    }
    // notes.md wins; the list's notes fill in only when it is blank.
    if (check.rebuild && blank(check.rebuild_notes))
        check.rebuild_notes = release_notes(*list, *check.rebuild).value_or(std::string());

    Candidates found = scan_list(*list);
    // Offering the newer release drops the rebuild note and its notes, so at most one of the two
    // game offers is given.
    if (code && found.game && buildrun::parse_version(code->version).value_or(Version{}) < found.game->version) {
        check.game = std::move(found.game->offer);
        check.rebuild.reset();
        check.rebuild_notes.clear();
    }
    // The launcher is offered only when newer than the running one.
    if (found.launcher && buildrun::launcher_version() < found.launcher->version)
        check.launcher = std::move(found.launcher->offer);
    return check;
}

const ListJson* find_asset(const ListJson& assets, std::string_view name) {
    if (!assets.is_array()) return nullptr;
    for (const ListJson& asset : assets) {
        const ListJson* asset_name = field(asset, "name");
        // Names compare exactly, case included; entries without a string name are passed over.
        if (asset_name && asset_name->is_string() && asset_name->get_ref<const std::string&>() == name) return &asset;
    }
    return nullptr;
}

std::optional<AssetFile> launcher_asset(const ListJson& release, const Version& version) {
    const ListJson* assets = field(release, "assets");
    const std::string name = "QOR-Zarore-Launcher-" + buildrun::version_text(version) + "-setup.exe";
    const ListJson* asset = assets ? find_asset(*assets, name) : nullptr;
    if (!asset) return std::nullopt;
    const std::string digest = text_field(*asset, "digest");
    // A digest must carry the prefix; a url that is no string rejects the asset, while a missing
    // size just gives 0.
    if (!digest.starts_with(kDigestPrefix)) return std::nullopt;
    std::string sha256 = platform::ascii_lower(std::string_view(digest).substr(kDigestPrefix.size()));
    const ListJson* url = field(*asset, "browser_download_url");
    if (sha256.size() != kDigestLength || !url || !url->is_string()) return std::nullopt;
    return AssetFile{url->get<std::string>(), std::move(sha256), size_field(*asset, "size")};
}

std::optional<std::string> release_notes(const ListJson& list, std::string_view version) {
    if (!list.is_array()) return std::nullopt;
    // Example: version 1.4.2 matches only tag v1.4.2; prereleases count here, drafts do not.
    const std::string tag = "v" + std::string(version);
    for (const ListJson& release : list) {
        const ListJson* tag_name = field(release, "tag_name");
        if (!tag_name || !tag_name->is_string() || tag_name->get_ref<const std::string&>() != tag) continue;
        if (flag_field(release, "draft")) continue;
        std::string body = text_field(release, "body");
        // A blank body on the first match ends the search; later releases with the same tag are
        // not looked at.
        if (blank(body)) return std::nullopt;
        return body;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> game_news(const std::optional<fs::path>& own_code,
                                                             const fs::path& install) {
    if (!own_code) return std::nullopt;
    buildrun::GameCode code = buildrun::pick_game_code(*own_code, install);
    std::string notes = notes_file_text(code.folder);
    if (!blank(notes)) return std::pair{code.version, std::move(notes)};
    // The cache is read whatever its age and nothing is fetched, so news is found without the
    // network.
    auto text = platform::read_utf8_file(releases_json_path(), kMaxListBytes);
    auto cache = text ? parse_list_json(*text) : std::nullopt;
    if (!cache) return std::nullopt;
    const ListJson* releases = field(*cache, "releases");
    // A cache without releases passes null, which release_notes treats as no list.
    auto cached_notes = release_notes(releases ? *releases : ListJson(nullptr), code.version);
    if (!cached_notes) return std::nullopt;
    return std::pair{code.version, std::move(*cached_notes)};
}

bool is_release_page(std::string_view url) {
    // The prefix pins the site and repository, and quote, space, & and | are refused, so the
    // address cannot be split or read as extra command syntax when handed on.
    return url.starts_with(releases_page_prefix()) && url.find_first_of("\" &|") == std::string_view::npos;
}

Result<void> open_release_page(std::string_view url) {
    if (!is_release_page(url)) return std::unexpected(std::string("not a release page"));
    return platform::shell_open(std::string(url));
}

}  // namespace qor::update
