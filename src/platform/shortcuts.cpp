// Shortcuts as Desktop Entries: "Tamberlin 4 Zarore.desktop" on the
// desktop (xdg-user-dir) or in the applications menu.
#include <unistd.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/user_folders.h"

namespace qor::platform {

namespace {

// A string value of a Desktop Entry key: backslash and line breaks escaped.
std::string desktop_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

// One Exec argument, always quoted: inside the quotes ", `, $ and \ take a
// backslash; % is doubled so it is no field code. The result is then a
// string value, whose own escaping doubles every backslash again.
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return desktop_string(quoted);
}

// GLib looks for the program before it undoes "%%", so a target holding a
// percent sign is started through env, where it is a plain argument.
std::string exec_line(const fs::path& target) {
    const std::string& program = target.native();
    if (program.find('%') == std::string::npos) return exec_argument(program);
    return "/usr/bin/env -- " + exec_argument(program);
}

std::string desktop_entry(const fs::path& target, const fs::path& icon) {
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=Tamberlin 4 Zarore\n";
    entry += "Exec=" + exec_line(target) + "\n";
    entry += "Path=" + desktop_string(target.parent_path().native()) + "\n";
    entry += "Icon=" + desktop_string(icon.native()) + "\n";
    entry += "Terminal=false\n";
    return entry;
}

constexpr const char* kShortcutName = "Tamberlin 4 Zarore.desktop";

fs::path desktop_folder() {
    if (auto asked = run_captured(ChildSpec{.program = "xdg-user-dir", .args = {"DESKTOP"}}, kNoTimeLimit);
        asked && asked->exit_code == 0) {
        auto lines = collect_output_lines(asked->out);
        if (!lines.empty() && lines.front()[0] == '/') return fs::path(lines.front());
    }
    return home_folder().value_or(fs::path()) / "Desktop";
}

}  // namespace

fs::path shortcut_folder(ShortcutPlace where) {
    if (where == ShortcutPlace::Desktop) return desktop_folder();
    return user_data_home() / "applications";
}

Result<void> set_shortcut(ShortcutPlace where, bool create, const fs::path& target, const fs::path& icon) {
    const fs::path file = shortcut_folder(where) / kShortcutName;
    if (!create) {
        // A file or a link goes; unlink leaves a folder of that name alone.
        // Removing never fails.
        ::unlink(file.c_str());
        return {};
    }
    std::error_code ec;
    // A Desktop Entry holds UTF-8 only: a shortcut that could not run its
    // target is refused rather than written.
    if (path_text(target) != target.native() || path_text(icon) != icon.native())
        return std::unexpected(std::string("couldn't make a shortcut"));
    fs::create_directories(file.parent_path(), ec);
    constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    if (ec || !write_file_atomically(file, desktop_entry(target, icon), kExecutable))
        return std::unexpected(std::string("couldn't make a shortcut"));
    return {};
}

}  // namespace qor::platform
