// What the shell's own commands (rows in commands_shell.cpp) answer and do:
// the project's pages, the launcher's version, the test switches, the licence
// texts, free space and the graphics adapters.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qor::shell {

// The answer of `disk_space`.
struct DiskSpace {
    std::uint64_t free = 0;  // bytes available to the user on the volume
    std::string drive;  // the mount point holding the folder measured
};
Json to_json(const DiskSpace& space);

std::string repository_page();
std::string issue_page();
std::string donation_page();

// "issues", "coffee" or "project"; anything else is "unknown link".
Result<void> open_link(std::string_view which);
Result<void> open_project_page();

std::string launcher_version();

// The value of a test switch (QOR_LAUNCHER_PATHS, QOR_LAUNCHER_SCREEN) when
// it is set, valid UTF-8 and not empty; passed on untrimmed.
std::optional<std::string> test_switch(const char* variable);

// Whether <resources>/builder/licenses is a folder; opens it when asked.
bool licences_folder(const std::optional<std::filesystem::path>& resources, bool open);

// The free space for a chosen folder, measured at its nearest existing ancestor.
std::optional<DiskSpace> disk_space(const std::string& path);

// The mount point holding an existing folder, as df names it; "/" when it
// can't be found, and the empty text when it is not valid UTF-8.
std::string drive_text(const std::filesystem::path& folder);

std::vector<std::string> gpu_names();

}  // namespace qor::shell
