// The project's GitHub issue form, filled in from a report's answers, and
// the report dialog's and Ready screen's small file commands.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/records.h"

namespace qor::play {

namespace fs = std::filesystem;

// Every UTF-8 byte but A-Z, a-z, 0-9, "-", "_", "." and "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// The text's first `count` characters (not bytes); all of a shorter text.
std::string first_chars(std::string_view text, std::size_t count);

// The new-issue address of the project's repository with the bug form's
// fields filled in: title, what happened, how often, version and GPU.
std::string issue_form_url(const ReportForm& form, std::string_view version, std::string_view gpu);

// Opens the address in the browser unless QOR_REPORT_OPEN is exactly "0";
// a failure to open goes unnoticed.
void open_issue_form(const std::string& address);

// The file `path` names when it lies directly in `folder`: its parent equals
// the folder component by component (repeated and trailing separators do not
// count, letter case does), it exists and is no folder, and no link or ".."
// takes it elsewhere. Answered made canonical.
std::optional<fs::path> file_directly_in(const fs::path& folder, const fs::path& path);

// Shows a saved report in the file manager; "not a report" for any file but
// one directly in the install's reports folder.
Result<void> show_report(const fs::path& install, const fs::path& zip);

// Opens a screenshot with its default program; "not a screenshot" for any
// file but one directly in the install's screenshots folder.
Result<void> open_shot(const fs::path& install, const fs::path& path);

}  // namespace qor::play
