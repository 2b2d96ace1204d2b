// Bug reports: the zip in the install's reports folder with report.txt, the
// facts read from the game's log and the attachments the player ticked.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "play/zip_writer.h"
#include "records/records.h"

namespace qor::play {

namespace fs = std::filesystem;

// The two facts a report takes from the game's log.
struct LogFacts {
    std::string version;  // after "qor: QOR Zarore ", trimmed; "unknown" without that line
    std::string gpu;  // after "qor: window: Vulkan on ", trimmed, cut before " (API"; empty without that line
};
LogFacts log_facts(std::string_view log_text);

// The log a report reads: `crashLog` when it is given and not empty (as it
// stands, even when no such file exists), else the newest "qor_" log of all.
std::optional<fs::path> report_log_path(const fs::path& install, const ReportForm& form);

// The game's log as a report reads it: the text of its start (for the facts)
// and of its end (for the crash block), each bounded, and the file itself
// for the attachment when it holds at least one byte.
struct ReportLog {
    std::optional<ZipEntry> attachment;  // "log.txt"
    std::string head;  // the text of its first bytes; all of a small log
    std::string tail;  // the text of its last bytes; all of a small log
    bool tail_cut = false;  // the tail starts inside the log, in the middle of a line
};
ReportLog read_report_log(const std::optional<fs::path>& path);

// The log's last 12 lines, the crash block's lines.
std::vector<std::string> last_log_lines(const ReportLog& log);

// What report.txt says beside the player's answers.
struct ReportFacts {
    LogFacts facts;
    std::vector<std::string> attached;  // the labels of the attachments added, in entry order
    std::uint64_t utc_seconds = 0;  // the report's moment
    std::vector<std::string> crash_lines;
};
// report.txt: CR LF line ends; the crash block only when the form has a crash code.
std::string report_text(const ReportForm& form, const ReportFacts& facts);

// "2026-12-12 06:19:32" and "2026-12-12_061932" for a moment in Unix seconds (UTC).
std::string report_time_text(std::uint64_t utc_seconds);
std::string report_stamp(std::uint64_t utc_seconds);

// Adds every regular file under the folder as "<prefix>/<path inside>";
// folders behind links are followed, each folder once. Stops adding once
// there are more entries than a zip can hold.
void collect_report_files(const fs::path& folder, const std::string& prefix, std::vector<ZipEntry>& entries);

// One report to write: everything but the clock's reading and the log's
// place is the command's arguments.
struct ReportRequest {
    fs::path install;
    std::string saves;  // "install" or "appdata"
    ReportForm form;
    std::optional<fs::path> log;  // the log the report reads, when there is one
    std::uint64_t utc_seconds = 0;
};
struct SavedReport {
    fs::path zip;
    LogFacts facts;
};
// Writes the zip "qor_report_<stamp>.zip" (with a counter before ".zip"
// when that name is taken) in the install's reports folder, whole or not at
// all. Errors: the system's text when the folder cannot be made, else
// "couldn't save the report (<why>)".
Result<SavedReport> write_report(const ReportRequest& request);

// The `save_report` command: the report written at this moment; with `send`,
// and only once it is saved, the issue form opened with its answers.
// Answers the zip's path as text.
Result<std::string> save_report(const fs::path& install, const std::string& saves, const ReportForm& form, bool send);

// The `open_report_github` command: the issue form for answers already
// given, with the facts of the log the report would read. Never fails.
void open_report_github(const fs::path& install, const ReportForm& form);

}  // namespace qor::play
