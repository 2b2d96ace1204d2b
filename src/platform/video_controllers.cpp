// The graphics adapters, as `lspci -mm` lists them.
#include "platform/platform.h"
#include "platform/text.h"

namespace qor::platform {

namespace {

// The fields of one `lspci -mm` line: bare words and "quoted texts".
std::vector<std::string> lspci_fields(std::string_view line) {
    // Yields one field per bare word or quoted text. A quote left open takes the rest of the line,
    // and `i` then passes the end, which stops the loop.
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) end = line.size();
            fields.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string_view::npos) end = line.size();
            fields.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return fields;
}

bool is_display_class(const std::string& device_class) {
    return device_class.starts_with("VGA compatible controller") || device_class.starts_with("3D controller") ||
           device_class.starts_with("Display controller");
}

}  // namespace

std::vector<std::string> video_controllers_from_lspci(std::string_view output) {
    // The names are gathered one per line, then read back through collect_output_lines, as lspci's
    // own output is.
    std::string names;
    for (const auto& line : collect_output_lines(output)) {
        auto fields = lspci_fields(line);
        // Field 1 is the device class, and fields 2 and 3 are the vendor and device names. Lines
        // with fewer than four fields are skipped.
        if (fields.size() < 4 || !is_display_class(fields[1])) continue;
        names += fields[2] + " " + fields[3] + "\n";
    }
    return collect_output_lines(names);
}

std::vector<std::string> list_video_controllers() {
    auto listed = run_captured(ChildSpec{.program = "lspci", .args = {"-mm"}}, kNoTimeLimit);
    if (!listed) return {};
    // A failed run gives an empty list. The output is made valid UTF-8 before its fields are read.
    return video_controllers_from_lspci(valid_utf8(listed->out));
}

}  // namespace qor::platform
