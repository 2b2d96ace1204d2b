/*
 * Builds the Check screen's rows for a chosen dump. check_game picks the folder or file check from
 * the request mode and then appends the Version row. The file check opens the base and update
 * containers and judges each one first by the title IDs in its tickets and metadata, then by its
 * file name. It gathers the title keys both files need for the Keys row. The Keys row's state then
 * tells the DLC row whether keys are usable. Add-on files are identified on a small thread pool,
 * and the results are collected into a set.
 */
#include "check/check_rows.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "check/container.h"
#include "check/folders.h"
#include "check/title_ids.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qor::check {

namespace {

// An identified add-on index that dlc_row singles out: when it is found and the keys are not
// usable, the DLC row becomes a warning.
constexpr std::uint32_t kUpgradePackIndex = 100;

CheckRow row(std::string_view label, std::string_view state, std::string detail) {
    return {std::string(label), std::string(state), std::move(detail)};
}

// What makes the Base game and Update rows differ.
struct SlotRules {
    std::string_view label;
    std::uint64_t own_id;
    std::uint64_t other_id;
    std::string_view own_found;  // followed by the slot's own title ID
    std::string_view other_found;
    std::string_view foreign;
    // Used only when a container carries no title IDs at all.
    NameSays other_name;
    std::string_view name_says_other;
};

// The base slot's own ID is the application ID, and the other ID is that ID with kUpdateTitleBit
// set; update_rules swaps the two.
SlotRules base_rules(std::uint64_t application_id) {
    return {"Base game",
            application_id,
            application_id | kUpdateTitleBit,
            "Tamberlin 4++ \u00b7 ",
            "This is the update. Choose the base game ([v0]) here",
            "This NSP isn't Tamberlin 4++",
            NameSays::Update,
            "Its name says it's an update. Choose the base game ([v0]) here"};
}

SlotRules update_rules(std::uint64_t application_id) {
    return {"Update",
            application_id | kUpdateTitleBit,
            application_id,
            "An update of this game \u00b7 ",
            "This is the base game. Choose the 2.2.0 update here",
            "This NSP isn't an update of Tamberlin 4++",
            NameSays::Base,
            "Its name says it's the base game. Choose the 2.2.0 update here"};
}

// A container judged by the title IDs its tickets and metadata carry, then by its name.
CheckRow judge_by_ids(const SlotRules& rules, std::uint64_t application_id, const Container& container,
                      const std::string& path) {
    auto ids = ticket_title_ids(container.entries);
    auto from_metadata = metadata_title_ids(container.entries, path);
    // Duplicates do no harm, because only membership is tested.
    ids.insert(ids.end(), from_metadata.begin(), from_metadata.end());
    auto holds = [&](std::uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // The slot's own ID wins even when other IDs are present too.
    if (holds(rules.own_id)) return row(rules.label, "ok", std::string(rules.own_found) + title_id_text(rules.own_id));
    if (holds(rules.other_id)) return row(rules.label, "bad", std::string(rules.other_found));
    // The file has IDs, but neither of this game's.
    if (!ids.empty()) return row(rules.label, "bad", std::string(rules.foreign));
    // The name is consulted only when no ID could be read.
    if (name_says(path, application_id) == rules.other_name)
        return row(rules.label, "bad", std::string(rules.name_says_other));
    return row(rules.label, "warn", "No ticket or metadata to check it by: checked while building");
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec_a, ec_b;
    // canonical resolves links and ".." components. If either path fails to resolve, the raw texts
    // are compared instead.
    fs::path canonical_a = fs::canonical(a, ec_a);
    fs::path canonical_b = fs::canonical(b, ec_b);
    if (!ec_a && !ec_b) return canonical_a == canonical_b;
    return a == b;
}

bool has_key_line(const std::vector<std::string>& lowered_lines, const std::string& rights_id) {
    // The match is by prefix against lines that are already lowered: a line that starts with the
    // ID counts, whatever follows it.
    return std::any_of(lowered_lines.begin(), lowered_lines.end(),
                       [&](const std::string& line) { return line.starts_with(rights_id); });
}

}  // namespace

// Identifies several add-on files at once; the answer is a set, so the
// order in which they finish does not matter.
std::set<std::uint32_t> identify_all(const std::vector<fs::path>& files, const Target& target) {
    // Each file has its own slot, so threads write without a lock. fetch_add hands each index to
    // exactly one worker.
    std::vector<std::optional<std::uint32_t>> found(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            try {
                // A file whose identification throws counts as not recognised.
                found[i] = identify_addon(files[i], target);
            } catch (...) {
                found[i] = std::nullopt;
            }
        }
    };
    // At least one thread is used, but never more than there are files. With no files the count is
    // 0, no thread starts, and work() returns at once.
    std::size_t threads = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> pool;
        // Starts at 1 because the calling thread runs work() too.
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
    }
    std::set<std::uint32_t> indices;
    // Files that identify as the same index collapse to one entry.
    for (const auto& index : found)
        if (index) indices.insert(*index);
    return indices;
}

Json to_json(const CheckRow& r) { return Json{{"label", r.label}, {"state", r.state}, {"detail", r.detail}}; }

Json to_json(const std::vector<CheckRow>& rows) {
    Json list = Json::array();
    for (const auto& r : rows) list.push_back(to_json(r));
    return list;
}

std::optional<std::string> chosen_slot(const SlotPaths& paths, std::string_view slot) {
    auto found = paths.find(std::string(slot));
    // An empty path counts as not chosen.
    if (found == paths.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

CheckRow keys_row(const std::optional<std::string>& keys_folder, const std::vector<std::string>& needed_rights_ids) {
    if (!keys_folder) return row("Keys", "bad", "Choose the folder with prod.keys");
    fs::path folder = *keys_folder;
    std::error_code ec;
    if (!fs::is_regular_file(folder / "prod.keys", ec)) return row("Keys", "bad", "No prod.keys in that folder");
    // With no title keys needed, prod.keys alone is enough.
    if (needed_rights_ids.empty()) return row("Keys", "ok", "prod.keys found");
    // A key file is small: a pipe, a device or a huge file counts as unreadable.
    auto keys = platform::read_file_bytes(folder / "title.keys");
    // A missing, empty or non-UTF-8 title.keys counts as no text, and every needed key then counts
    // as lacking.
    bool has_text = keys && !keys->empty() && platform::is_utf8(*keys);
    const auto lowered = has_text ? platform::split_lines(platform::ascii_lower(*keys)) : std::vector<std::string>();
    auto lacking = std::count_if(needed_rights_ids.begin(), needed_rights_ids.end(),
                                 [&](const std::string& id) { return !has_text || !has_key_line(lowered, id); });
    if (lacking == 0) return row("Keys", "ok", "prod.keys and the title keys these files need");
    if (!has_text) return row("Keys", "bad", "The NSP files also need title.keys in that folder");
    return row("Keys", "bad", "title.keys lacks " + std::to_string(lacking) + " key(s) these files need");
}

CheckRow dlc_row(const std::optional<std::string>& dlc_folder, bool keys_ok, const Target& target) {
    if (!dlc_folder) return row("DLC", "ok", "None chosen. You can add it later without rebuilding");
    std::error_code ec;
    fs::directory_iterator it(*dlc_folder, ec);
    if (ec) return row("DLC", "bad", "Can't open the DLC folder");
    std::vector<fs::path> nsp_files;
    // An error while listing stops the scan; the files gathered so far are still checked.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (has_nsp_extension(it->path())) nsp_files.push_back(it->path());
    }
    auto indices = identify_all(nsp_files, target);
    std::size_t b = nsp_files.size();
    std::size_t c = indices.size();
    // c counts distinct indices: 5 NSP files giving 3 indices report "2 not recognised".
    std::string left_out = b > c ? " \u00b7 " + std::to_string(b - c) + " not recognised (left out)" : "";
    std::string found = std::to_string(c) + " of " + std::to_string(target.dlc.size()) + " add-ons found";
    // Warns only when that add-on was identified and the Keys row was not "ok".
    if (c > 0 && indices.contains(kUpgradePackIndex) && !keys_ok)
        return row(
            "DLC", "warn",
            found + left_out + " \u00b7 Tamberlin 4++ Upgrade needs prod.keys (choose Keys folder or add later)");
    if (c > 0) return row("DLC", "ok", found + " and checked" + left_out);
    // There are NSP files, but none was identified.
    if (b > 0) return row("DLC", "warn", "No known add-ons of this game in that folder" + left_out);
    return row("DLC", "warn", "No NSP files in that folder");
}

std::vector<CheckRow> check_files(const SlotPaths& paths, const Target& target) {
    auto base = chosen_slot(paths, "base");
    auto update = chosen_slot(paths, "update");
    auto keys = chosen_slot(paths, "keys");
    auto dlc = chosen_slot(paths, "dlc");
    std::vector<CheckRow> rows;
    // The same file in both slots marks both rows bad without opening it. The Keys row then asks
    // for prod.keys only.
    if (base && update && same_file(*base, *update)) {
        rows.push_back(
            row("Base game", "bad", "The same file is chosen as the update. Choose the base game ([v0]) here"));
        rows.push_back(row("Update", "bad", "The same file is chosen as the base game. Choose the 2.2.0 update here"));
        rows.push_back(keys_row(keys, {}));
        // keys_ok is read from the Keys row just pushed.
        rows.push_back(dlc_row(dlc, rows.back().state == "ok", target));
        return rows;
    }
    std::vector<std::string> needed;
    bool base_is_xci = false;
    if (!base) {
        rows.push_back(row("Base game", "bad", "Choose the base game"));
    } else if (auto container = open_container(*base); !container) {
        rows.push_back(row("Base game", "bad", "This file can't be used: " + container.error()));
    } else {
        needed = needed_title_keys(container->entries, *base);
        // Set only when the base opens, so an unreadable base makes a missing update "bad".
        base_is_xci = container->is_xci;
        // An XCI base is accepted without judging its IDs.
        rows.push_back(base_is_xci
                           ? row("Base game", "ok", "Game card image (XCI)")
                           : judge_by_ids(base_rules(target.application_id), target.application_id, *container, *base));
    }
    if (!update) {
        // A missing update is only a warning when the base is an XCI.
        rows.push_back(
            base_is_xci ? row("Update", "warn", "None chosen: fine if your XCI includes 2.2.0 (checked while building)")
                        : row("Update", "bad", "Choose the 2.2.0 update NSP"));
    } else if (auto container = open_container(*update); !container) {
        rows.push_back(row("Update", "bad", "This file can't be used: " + container.error()));
    } else {
        auto more = needed_title_keys(container->entries, *update);
        needed.insert(needed.end(), more.begin(), more.end());
        rows.push_back(judge_by_ids(update_rules(target.application_id), target.application_id, *container, *update));
    }
    rows.push_back(keys_row(keys, needed));
    rows.push_back(dlc_row(dlc, rows.back().state == "ok", target));
    return rows;
}

CheckRow version_row() { return row("Version", "ok", "Checked exactly while building (the game code's hash)"); }

std::vector<CheckRow> check_game(const Request& request) {
    const Target& target = load_target();
    // Any mode other than "folders" runs the file check.
    auto rows = request.mode == "folders" ? check_folders(request.paths, target) : check_files(request.paths, target);
    rows.push_back(version_row());
    return rows;
}

}  // namespace qor::check
