// Three independent zip readers over the report archives: bsdtar, Info-ZIP's
// unzip and Python's zipfile. A zip passes only when all three read it
// without an error or a warning.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "test_support.h"

namespace qor::testing {

// One entry as Python's zipfile reads it from the central directory.
struct ReadEntry {
    std::string name;
    std::uint64_t size = 0;
    int method = -1;
    std::vector<int> date_time;  // year, month, day, hour, minute, second
    int flags = 0;
    std::string extra;
    int version_needed = 0;
    std::string bytes;  // the data as read (CRC-checked by zipfile)
};

inline std::string base64_decoded(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        auto at = digits.find(c);
        if (at == std::string::npos) continue;  // padding
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// Runs the command with its error output joined to its standard output.
inline ToolRun run_joined(const std::vector<std::string>& command) {
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "\"$@\" 2>&1", "sh"};
    spec.args.insert(spec.args.end(), command.begin(), command.end());
    // bsdtar turns entry names into the locale's characters: in a UTF-8 one
    // every name reads, whatever locale the tests were started in.
    spec.env_add = {{"LC_ALL", "C.UTF-8"}};
    return run_tool(spec, std::chrono::seconds(120));
}

// Debian's Python (zipfile), warnings made errors: testzip() must find no bad CRC;
// the entries come back with their fields and data.
inline std::vector<ReadEntry> python_read(const fs::path& zip) {
    const std::string script =
        "import base64, sys, json, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "if bad is not None: sys.exit('bad CRC: ' + bad)\n"
        "out = [dict(name=i.filename, size=i.file_size, method=i.compress_type, date=list(i.date_time),\n"
        "            flags=i.flag_bits, extra=i.extra.hex(), needed=i.extract_version,\n"
        "            data=base64.b64encode(z.read(i)).decode()) for i in z.infolist()]\n"
        "print(json.dumps(out))\n";
    ToolRun run = run_joined({"/usr/bin/python3", "-W", "error", "-c", script, zip.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::vector<ReadEntry> entries;
    if (run.exit_code != 0) return entries;
    for (const auto& item : nlohmann::json::parse(run.out)) {
        entries.push_back({item["name"], item["size"], item["method"], item["date"].get<std::vector<int>>(),
                           item["flags"], item["extra"], item["needed"], base64_decoded(item["data"])});
    }
    return entries;
}

// All three readers accept the zip without a word of warning; answers what
// Python read.
inline std::vector<ReadEntry> read_with_three_readers(const fs::path& zip) {
    ToolRun tar = run_joined({"bsdtar", "-tvf", zip.string()});
    EXPECT_EQ(tar.exit_code, 0) << tar.out;
    EXPECT_EQ(tar.out.find("bsdtar:"), std::string::npos) << tar.out;  // its warnings and errors carry its name
    ToolRun unzip = run_joined({"unzip", "-t", zip.string()});
    EXPECT_EQ(unzip.exit_code, 0) << unzip.out;  // 1 means warnings
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    EXPECT_EQ(unzip.out.find("warning"), std::string::npos) << unzip.out;
    return python_read(zip);
}

inline std::vector<std::string> names_of(const std::vector<ReadEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

}  // namespace qor::testing
