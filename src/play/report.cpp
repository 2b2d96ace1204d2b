/*
 * Builds a bug report zip: report.txt first, then the game's log, its settings, the save folder
 * and the build log, as the player ticked them. write_report reads the log once through
 * read_report_log. It takes the version and GPU from the log's head and the crash lines from its
 * tail, gathers the attachments, and only then fills report.txt, because that text lists their
 * labels. The zip is checked against its limits, written under a temporary name, synced and
 * renamed to the first free report name. save_report and open_report_github both open the issue
 * form with facts from the log that report_log_path picks.
 */
#include "play/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "play/issue_form.h"
#include "play/played.h"
#include "state/install_folder.h"

namespace qor::play {

namespace {

using platform::os_error_text;
using platform::path_text;

constexpr std::string_view kVersionPrefix = "qor: QOR Zarore ";
constexpr std::string_view kGpuPrefix = "qor: window: Vulkan on ";
constexpr std::string_view kGpuApiMark = " (API";
constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kCrashLines = 12;
// The facts sit at a log's start and a crash at its end; a log of any size
// is read this far from each end.
constexpr std::size_t kLogTextBytes = 16 << 20;
// 1970-01-01 00:00 UTC in file-time units (100 ns since 1601): a log
// written since then is any log at all.
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;
// Reports saved in the same second are told apart by a counter this high.
constexpr int kMaxSameSecondReports = 1000;

// The first line starting with `prefix` wins, and only the text after the prefix, trimmed, is
// kept.
std::optional<std::string> rest_after(const std::vector<std::string>& lines, std::string_view prefix) {
    for (const auto& line : lines)
        if (line.starts_with(prefix))
            return std::string(platform::trim_ascii_space(std::string_view(line).substr(prefix.size())));
    return std::nullopt;
}

// Each line feed of the player's text becomes CR LF.
std::string with_crlf(std::string_view text) {
    std::string out;
    // Reserving the input's size covers a text without line feeds; each feed then adds one byte
    // more.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') out += kCrlf;
        else out += c;
    }
    return out;
}

// An unanswered choice shows as "-" in report.txt rather than as an empty field.
std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

struct UtcTime {
    int year;
    unsigned month, day;
    long hour, minute, second;
};

UtcTime utc_time(std::uint64_t unix_seconds) {
    using namespace std::chrono;
    // Flooring to whole days gives the date, and the remainder within that day gives the clock
    // time: 90061 seconds is 1970-01-02 01:01:01.
    const sys_seconds moment{seconds(static_cast<std::int64_t>(unix_seconds))};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    return {int(date.year()),
            unsigned(date.month()),
            unsigned(date.day()),
            static_cast<long>(time.hours().count()),
            static_cast<long>(time.minutes().count()),
            static_cast<long>(time.seconds().count())};
}

std::string formatted_time(std::uint64_t unix_seconds, const char* format) {
    const UtcTime t = utc_time(unix_seconds);
    char text[64];
    // Both formats take year, month, day, hour, minute and second in this order, matching
    // UtcTime's types (%d, %u, %ld); with a four-digit year either format is 19 characters.
    std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// ---- Attachments ----

// The game.ini place of a save file or folder when it exists as such, else
// the place the saves choice gives.
fs::path settings_file(const fs::path& install, std::string_view saves) {
    auto named = state::game_ini_path(install, "QOR_SETTINGS_FILE");
    if (named && platform::is_file(*named)) return *named;
    return state::save_paths(install, saves).settings_file;
}

fs::path save_folder(const fs::path& install, std::string_view saves) {
    auto named = state::game_ini_path(install, "QOR_SAVE");
    if (named && platform::is_dir(*named)) return *named;
    return state::save_paths(install, saves).save_dir;
}

// When file_entry gives none, the file is left out and the caller adds no label for it.
bool add_file(std::vector<ZipEntry>& entries, std::string name, const fs::path& path) {
    auto entry = file_entry(std::move(name), path);
    if (!entry) return false;
    entries.push_back(std::move(*entry));
    return true;
}

// The entries after report.txt, with their labels, in entry order.
std::vector<std::string> add_attachments(const ReportRequest& request, const ReportLog& log,
                                         std::vector<ZipEntry>& entries) {
    std::vector<std::string> labels;
    // The settings file goes only with an attached log, so a log that is missing or empty adds
    // neither.
    if (request.form.log && log.attachment) {
        entries.push_back(*log.attachment);
        labels.push_back("log");
        if (add_file(entries, "settings.ini", settings_file(request.install, request.saves)))
            labels.push_back("settings");
    }
    if (request.form.save) {
        const std::size_t before = entries.size();
        collect_report_files(save_folder(request.install, request.saves), "save", entries);
        // The save label appears only when the walk added at least one entry, so an empty or
        // missing save folder isn't listed.
        if (entries.size() > before) labels.push_back("save");
    }
    // The build log's place is fixed at <install>/logs/build_last.log; game.ini is not asked for
    // it.
    if (request.form.buildLog && add_file(entries, "build_log.txt", request.install / "logs" / "build_last.log"))
        labels.push_back("build log");
    return labels;
}

// ---- The zip file ----

Result<void> write_zip_file(const fs::path& path, const std::vector<ZipEntry>& entries) {
    // With O_EXCL the open fails if the temporary name already exists, instead of writing into
    // that file; the mode is subject to the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    auto written = write_zip(fd, entries);
    // The data is synced before the rename publishes the zip under its final name.
    if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
    // A close error replaces only a success, so the first error met is the one returned.
    if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
    return written;
}

// The archive is written to a hidden file beside its final name and then
// renamed, so a failed save leaves no torn zip behind and replaces nothing.
Result<fs::path> write_new_zip(const fs::path& folder, const std::string& stem, const std::vector<ZipEntry>& entries) {
    // Limits are checked before any file is made, so a report that doesn't fit creates nothing.
    if (auto fits = check_zip_limits(entries); !fits) return std::unexpected(fits.error());
    const fs::path temp = platform::temp_name_beside(folder / (stem + ".zip"));
    // Starts as an error and is set on both paths below.
    Result<fs::path> placed = std::unexpected(std::string());
    if (auto written = write_zip_file(temp, entries); !written) placed = std::unexpected(written.error());
    else
        placed = platform::rename_to_free_name(temp, kMaxSameSecondReports, [&](int n) {
            // Counter 1 gives the bare name; any other n, say 2, gives "<stem>-2.zip".
            return folder / (n == 1 ? stem + ".zip" : stem + "-" + std::to_string(n) + ".zip");
        });
    // On any failure the temporary is unlinked, whether or not it was ever written.
    if (!placed) {
        ::unlink(temp.c_str());
        return placed;
    }
    platform::flush_folder(folder);  // the finished file's entry reaches the disk
    return placed;
}

// ---- Save folder walk ----

struct FolderId {
    // Device and inode identify a folder whatever path reached it, so two links to one folder give
    // equal ids; the defaulted <=> lets std::set order them.
    dev_t device;
    ino_t inode;
    auto operator<=>(const FolderId&) const = default;
};

std::optional<FolderId> folder_id(const fs::path& folder) {
    struct stat info {};
    // stat follows links, so a link to a folder gets the id of the folder it points at; a folder
    // that can't be stat'ed is not walked.
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

void collect_files_once(const fs::path& folder, const std::string& prefix, std::vector<ZipEntry>& entries,
                        std::set<FolderId>& visited) {
    auto id = folder_id(folder);
    if (!id || !visited.insert(*id).second) return;  // a link back to a folder already walked
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (entries.size() > kZipEntryLimit) return;  // refused as a whole later
        // Names grow with each level: slot1/data.bin under the save folder becomes
        // "save/slot1/data.bin".
        const std::string name = prefix + "/" + path_text(it->path().filename());
        std::error_code type_ec;
        // is_directory follows links; when an entry's type can't be read it is tried as a file,
        // and add_file skips it when file_entry gives none.
        if (it->is_directory(type_ec)) collect_files_once(it->path(), name, entries, visited);
        else add_file(entries, name, it->path());
    }
}

}  // namespace

LogFacts log_facts(std::string_view log_text) {
    const std::vector<std::string> lines = platform::split_lines(log_text);
    // A missing version line gives "unknown", while a missing GPU line gives empty text, which
    // report_text shows as "-".
    LogFacts facts{rest_after(lines, kVersionPrefix).value_or("unknown"), rest_after(lines, kGpuPrefix).value_or("")};
    // Everything from " (API" on is cut, so "<name> (API 1.3)" keeps just "<name>".
    if (auto api = facts.gpu.find(kGpuApiMark); api != std::string::npos) facts.gpu.resize(api);
    return facts;
}

std::optional<fs::path> report_log_path(const fs::path& install, const ReportForm& form) {
    if (form.crashLog && !form.crashLog->empty()) return fs::path(*form.crashLog);
    // The Unix epoch as `since` admits any log written after 1970, so this is the newest qor_ log
    // of any play.
    return game_log_since(install, kUnixEpochIn100ns);
}

ReportLog read_report_log(const std::optional<fs::path>& path) {
    ReportLog log;
    if (!path) return log;
    auto file = platform::open_regular_file(*path);
    // A log that is empty or won't open gives no attachment and an empty head and tail, so the
    // facts fall back to "unknown" and an empty GPU.
    if (!file || file->size == 0) return log;
    log.attachment = file_entry("log.txt", *path);
    log.head = platform::valid_utf8(platform::read_range(*file, 0, kLogTextBytes));
    // A 20 MiB log is read as its first 16 MiB and, from 4 MiB on, its last 16 MiB; up to 16 MiB
    // one read serves as both. The size is the one taken at opening.
    if (file->size <= kLogTextBytes) {
        log.tail = log.head;
    } else {
        log.tail = platform::valid_utf8(platform::read_range(*file, file->size - kLogTextBytes, kLogTextBytes));
        log.tail_cut = true;
    }
    return log;
}

std::vector<std::string> last_log_lines(const ReportLog& log) {
    std::vector<std::string> lines = platform::split_lines(log.tail);
    if (log.tail_cut && !lines.empty()) lines.erase(lines.begin());  // only the end of that line was read
    // Keeps the last kCrashLines (12): a 30-line tail drops its first 18.
    if (lines.size() > kCrashLines) lines.erase(lines.begin(), lines.end() - kCrashLines);
    return lines;
}

std::string report_time_text(std::uint64_t utc_seconds) {
    return formatted_time(utc_seconds, "%04d-%02u-%02u %02ld:%02ld:%02ld");
}

std::string report_stamp(std::uint64_t utc_seconds) {
    return formatted_time(utc_seconds, "%04d-%02u-%02u_%02ld%02ld%02ld");
}

std::string report_text(const ReportForm& form, const ReportFacts& facts) {
    std::vector<std::string> lines = {
        "QOR Zarore bug report (from the launcher)",
        "",
        "What's wrong: " + or_dash(form.kind),
        "How often: " + or_dash(form.often),
        "What happened:",
        with_crlf(form.text),
        "",
        "Version: " + facts.facts.version,
        "GPU: " + or_dash(facts.facts.gpu),
        "Launcher: " QOR_LAUNCHER_VERSION,
        "Time: " + report_time_text(facts.utc_seconds) + " UTC",
        "Attached: " + (facts.attached.empty() ? std::string("-") : platform::join(facts.attached, ", ")),
    };
    if (form.crashCode) {
        lines.push_back("");
        lines.push_back("The game closed unexpectedly (exit code " + std::to_string(*form.crashCode) +
                        "). The log's last lines:");
        // With no lines to show, an empty line still follows the heading.
        if (facts.crash_lines.empty()) lines.push_back("");
        lines.insert(lines.end(), facts.crash_lines.begin(), facts.crash_lines.end());
    }
    // The join puts CR LF between lines, and one more ends the text; the player's own line feeds
    // were turned into CR LF by with_crlf.
    return platform::join(lines, kCrlf) + std::string(kCrlf);
}

void collect_report_files(const fs::path& folder, const std::string& prefix, std::vector<ZipEntry>& entries) {
    std::set<FolderId> visited;
    collect_files_once(folder, prefix, entries, visited);
}

Result<SavedReport> write_report(const ReportRequest& request) {
    const ReportLog log = read_report_log(request.log);
    ReportFacts facts{log_facts(log.head), {}, request.utc_seconds, {}};
    std::vector<ZipEntry> entries(1);  // report.txt comes first; it names what follows
    facts.attached = add_attachments(request, log, entries);
    if (request.form.crashCode) facts.crash_lines = last_log_lines(log);
    // Filled last because its text lists the labels add_attachments gave and, for a crash, the
    // log's last lines.
    entries.front() = memory_entry("report.txt", report_text(request.form, facts));

    const fs::path folder = state::reports_folder(request.install);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that can't be made fails with the bare system text, without the "couldn't save the
    // report" wrapping.
    if (ec) return std::unexpected(os_error_text(ec.value()));
    state::remove_stale_report_temporaries(request.install);
    auto zip =
        write_new_zip(folder, std::string(state::kReportNamePrefix) + report_stamp(request.utc_seconds), entries);
    if (!zip) return std::unexpected("couldn't save the report (" + zip.error() + ")");
    return SavedReport{std::move(*zip), std::move(facts.facts)};
}

Result<std::string> save_report(const fs::path& install, const std::string& saves, const ReportForm& form, bool send) {
    auto saved = write_report({install, saves, form, report_log_path(install, form), platform::unix_seconds_now()});
    if (!saved) return std::unexpected(saved.error());
    // The form opens only after the zip is saved; a failed save never opens it.
    if (send) open_issue_form(issue_form_url(form, saved->facts.version, saved->facts.gpu));
    return path_text(saved->zip);
}

void open_report_github(const fs::path& install, const ReportForm& form) {
    // Only the log's head is used here, for the facts; nothing is written.
    const LogFacts facts = log_facts(read_report_log(report_log_path(install, form)).head);
    open_issue_form(issue_form_url(form, facts.version, facts.gpu));
}

}  // namespace qor::play
