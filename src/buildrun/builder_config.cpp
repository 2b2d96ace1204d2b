/*
 * Writes the builder's config.toml from a plan and lists the options for the builder's main run.
 * Every string value goes through toml_quote, which uses toml++'s formatting and keeps it only
 * when parsing it back gives the same text; otherwise it falls back to a hand-escaped basic
 * string. The [tools] section comes from the launcher's builder folder when there is one, and
 * otherwise from the game code's config.local.toml.
 */
#include "buildrun/builder_config.h"

#include <sstream>

#include <toml++/toml.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "records/toml_text.h"

namespace qor::buildrun {

namespace {

// A basic string with every character TOML cannot hold raw escaped.
std::string escaped_basic_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04X", c);
                    out += code;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

// Parses the value as a one-key document and compares what comes back; a parse failure or a
// non-string value counts as a mismatch.
bool reads_back_as(const std::string& value, std::string_view text) {
    auto table = parse_toml_text("v = " + value);
    if (!table) return false;
    auto read = (*table)["v"].value<std::string>();
    return read && *read == text;
}

struct ConfigWriter {
    std::string text;
    void line(std::string_view line) { text.append(line).push_back('\n'); }
    // Key names go out unquoted, so only bare TOML keys may be passed here.
    void key(std::string_view name, std::string_view value) {
        text.append(name).append(" = ").append(toml_quote(value)).push_back('\n');
    }
};

// The [tools] values of a development run, from the game code's config.local.toml.
void local_tools(ConfigWriter& out, const fs::path& game_code) {
    auto text = platform::read_utf8_file(game_code / "config.local.toml");
    // A missing file, bad TOML or a missing [tools] table leaves the section empty, and no error
    // is reported.
    if (!text) return;
    auto local = parse_toml_text(*text);
    if (!local) return;
    const auto* tools = (*local)["tools"].as_table();
    if (!tools) return;
    for (std::string_view name : {"cc", "glslang", "hactool_exe"}) {
        const auto* value = tools->get_as<std::string>(name);
        // Only these three names are copied, and empty values are skipped.
        if (value && !value->get().empty()) out.key(name, value->get());
    }
}

}  // namespace

std::string toml_quote(std::string_view text) {
    // Line breaks are written as the writer does not: one line per value.
    constexpr auto flags = toml::toml_formatter::default_flags & ~toml::format_flags::allow_multi_line_strings;
    std::ostringstream out;
    out << toml::toml_formatter{toml::value<std::string>{std::string(text)}, flags};
    std::string value = out.str();
    // If toml++'s form does not read back as the same text, the hand-escaped basic string is used
    // instead.
    return reads_back_as(value, text) ? value : escaped_basic_string(text);
}

std::string plan_path(const Plan& plan, std::string_view slot) {
    auto found = plan.paths.find(std::string(slot));
    // A missing slot and an empty path both give "", and callers treat both as absent.
    return found == plan.paths.end() ? std::string() : found->second;
}

std::string config_toml_text(const Plan& plan, const fs::path& install, const std::optional<fs::path>& builder_dir,
                             const fs::path& game_code) {
    using platform::path_text;
    ConfigWriter out;
    out.line(kConfigMark);
    out.line("[input]");
    out.key("exefs_dir", path_text(install / "data/exefs"));
    out.key("romfs_dir", path_text(install / "data/romfs"));
    // base_nsp and update_nsp are left out entirely when the plan has no path for them.
    if (auto base = plan_path(plan, "base"); !base.empty()) out.key("base_nsp", base);
    if (auto update = plan_path(plan, "update"); !update.empty()) out.key("update_nsp", update);
    out.key("dlc_dir", path_text(install / "data/dlc"));
    out.line("[output]");
    out.key("work_dir", path_text(install / "work"));
    out.line("[tools]");
    // In a bundled setup, cc lies under the install's builder/toolchain, while glslang and hactool
    // lie under builder_dir/tools.
    if (builder_dir) {
        out.key("cc", path_text(install / "builder/toolchain/llvm-mingw/bin/clang.exe"));
        out.key("glslang", path_text(*builder_dir / "tools" / "glslang.exe"));
        out.key("hactool_exe", path_text(*builder_dir / "tools" / "hactool.exe"));
    } else {
        local_tools(out, game_code);
    }
    if (auto keys = plan_path(plan, "keys"); !keys.empty()) out.key("keys_dir", keys);
    return out.text;
}

std::vector<std::string> builder_options(const Plan& plan, const fs::path& install, bool bundled, bool fresh_files) {
    // Example: mode "folders" with fsr off gives --mode folders --saves <saves> --exefs <path>
    // --romfs <path> --no-fsr. A missing exefs or romfs path becomes an empty argument.
    std::vector<std::string> options{"--mode", plan.mode, "--saves", plan.saves};
    if (plan.mode == "folders")
        options.insert(options.end(), {"--exefs", plan_path(plan, "exefs"), "--romfs", plan_path(plan, "romfs")});
    // --toolchain names the same folder that the bundled cc path in config.toml points into.
    if (bundled) options.insert(options.end(), {"--toolchain", platform::path_text(install / "builder" / "toolchain")});
    if (fresh_files) options.push_back("--fresh-files");
    if (!plan.fsr) options.push_back("--no-fsr");
    if (!plan.dlss) options.push_back("--no-dlss");
    return options;
}

}  // namespace qor::buildrun
