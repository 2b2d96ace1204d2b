// The Check screen's rows: the file-mode and folder-mode checks of the
// chosen dump, the Keys and DLC rows they share, and the Version row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/pins.h"
#include "records/records.h"

namespace qor::check {

struct CheckRow {
    std::string label;  // "Base game", "Update", "Keys", "DLC", "ExeFS", "RomFS", "Version"
    std::string state;  // "ok", "warn" or "bad"
    std::string detail;  // one sentence for the player

    bool operator==(const CheckRow&) const = default;
};

Json to_json(const CheckRow& row);
Json to_json(const std::vector<CheckRow>& rows);

// The text of a chosen slot; none when missing or empty.
std::optional<std::string> chosen_slot(const SlotPaths& paths, std::string_view slot);

// Identifies the add-on files at once, several at a time (filling the
// digest memo); the indices found.
std::set<std::uint32_t> identify_all(const std::vector<std::filesystem::path>& files, const Target& target);

CheckRow keys_row(const std::optional<std::string>& keys_folder, const std::vector<std::string>& needed_rights_ids);
CheckRow dlc_row(const std::optional<std::string>& dlc_folder, bool keys_ok, const Target& target);
// Rows Base game, Update, Keys, DLC.
std::vector<CheckRow> check_files(const SlotPaths& paths, const Target& target);
// The last row of every check.
CheckRow version_row();
// The whole check of a request, Version row last.
std::vector<CheckRow> check_game(const Request& request);

}  // namespace qor::check
