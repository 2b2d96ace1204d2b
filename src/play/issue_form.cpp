/*
 * Builds the prefilled new-issue address from a report form's answers, and checks that a file
 * named by the page lies directly in the install's reports or screenshots folder before showing or
 * opening it. The title and description are cut by character count with first_chars, then every
 * field goes through percent_encode. file_directly_in first compares the path's components with
 * the folder's, then compares the canonical forms, so a link or ".." cannot lead outside.
 */
#include "play/issue_form.h"

#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "platform/platform.h"

namespace qor::play {

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kDescriptionChars = 4000;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// An empty kind becomes "Bug"; for example kind "" and text "Stuck in menu" give "Bug: Stuck in
// menu", with only the text cut to 80 characters.
std::string form_title(const ReportForm& form) {
    const std::string kind = form.kind.empty() ? "Bug" : form.kind;
    if (form.text.empty()) return kind;
    return kind + ": " + first_chars(form.text, kTitleChars);
}

std::string form_description(const ReportForm& form) {
    // The 4000-character cut applies after the exit-code sentence is added, so with a crash code
    // the player's text loses that sentence's length from its end.
    if (!form.crashCode) return first_chars(form.text, kDescriptionChars);
    std::string description = "The game closed unexpectedly (exit code " + std::to_string(*form.crashCode) + ").";
    if (!form.text.empty()) description += "\n\n" + form.text;
    return first_chars(description, kDescriptionChars);
}

// The path's components, without the empty ones that repeated and trailing
// separators leave.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

fs::path joined(const std::vector<fs::path>& parts) {
    fs::path path;
    for (const auto& part : parts) path /= part;
    return path;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three output bytes per input byte is the most any byte can take.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // The high four bits pick the first digit and the low four the second: a space, 0x20,
            // becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
    // A character begins at every byte that is not a UTF-8 continuation byte.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // seen counts character starts; reaching the start of character count + 1 cuts just before
        // it. For "héllo" and count 2 the starts are at bytes 0, 1 and 3, so the answer is bytes 0
        // to 2, "hé"; count 0 gives an empty string for any text.
        if (seen++ == count) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string issue_form_url(const ReportForm& form, std::string_view version, std::string_view gpu) {
    return std::string("https://github.com/") + QOR_REPOSITORY + "/issues/new?template=bug.yml" +
           "&title=" + percent_encode(form_title(form)) + "&what=" + percent_encode(form_description(form)) +
           "&often=" + percent_encode(form.often) + "&version=" + percent_encode(version) +
           "&pc=" + percent_encode(gpu);
}

void open_issue_form(const std::string& address) {
    const char* open = std::getenv("QOR_REPORT_OPEN");
    if (open && std::string_view(open) == "0") return;
    (void)platform::shell_open(address);  // the player can still file the report by hand
}

std::optional<fs::path> file_directly_in(const fs::path& folder, const fs::path& path) {
    // Dropping the last component leaves the parent as components, which must equal the folder's
    // exactly, so relative and absolute spellings of the same folder do not match.
    std::vector<fs::path> parts = components(path);
    if (parts.empty()) return std::nullopt;
    const fs::path file = joined(parts);
    parts.pop_back();
    if (parts != components(folder) || !platform::is_file(file)) return std::nullopt;
    // The names may match while a link leads out of the folder.
    std::error_code ec;
    const fs::path real_file = fs::canonical(file, ec);
    if (ec) return std::nullopt;
    const fs::path real_folder = fs::canonical(folder, ec);
    // The canonical file's parent must be the canonical folder itself; a file in a subfolder or
    // reached through a link elsewhere is refused.
    if (ec || real_file.parent_path() != real_folder) return std::nullopt;
    return real_file;
}

Result<void> show_report(const fs::path& install, const fs::path& zip) {
    auto file = file_directly_in(install / "reports", zip);
    if (!file) return std::unexpected(std::string("not a report"));
    return platform::show_in_explorer(*file);
}

Result<void> open_shot(const fs::path& install, const fs::path& path) {
    auto file = file_directly_in(install / "screenshots", path);
    if (!file) return std::unexpected(std::string("not a screenshot"));
    return platform::shell_open_path(*file);
}

}  // namespace qor::play
