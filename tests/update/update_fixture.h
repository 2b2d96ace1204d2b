// Helpers of the update tests: zips made by Python's zipfile, game-code
// folders, a release list written as a test feed, and the stand-in for
// GitHub's API.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "check/digest_memo.h"
#include "test_support.h"

namespace qor::testing {

using namespace std::chrono_literals;

inline std::string release_toml(std::string_view version, std::string_view more = "") {
    return "version = \"" + std::string(version) + "\"\n" + std::string(more);
}

inline std::string sha256_of(const fs::path& file) { return check::file_sha256_hex(file).value(); }

inline std::string file_address(const fs::path& file) { return "file://" + file.string(); }

// Every path under `root` (files, folders, links), relative to it, sorted.
inline std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found.push_back(it->path().lexically_relative(root).string());
    std::sort(found.begin(), found.end());
    return found;
}

// The stand-in for GitHub's API: a Python HTTP server on a free local port
// answering what the test sets with `reply`, noting each request.
class ListServer {
public:
    ListServer() {
        platform::ChildSpec spec;
        spec.program = "python3";
        spec.args = {std::string(QOR_SOURCE_DIR) + "/tests/update/list_server.py", dir_.path().string()};
        spec.out = platform::Stream::Pipe;
        auto started = platform::spawn_child(spec);
        if (!started) throw std::runtime_error(started.error());
        child_ = *started;
        std::string line;
        char c;
        while (::read(child_.out_fd, &c, 1) == 1 && c != '\n') line += c;
        port_ = line;
        reply(200, "[]");
    }
    ~ListServer() {
        ::kill(child_.pid, SIGKILL);
        platform::close_child_pipes(child_);
        platform::wait_child(child_);
    }
    ListServer(const ListServer&) = delete;
    ListServer& operator=(const ListServer&) = delete;

    std::string api() const { return "http://127.0.0.1:" + port_; }
    void reply(int status, std::string_view body, double delay_seconds = 0) {
        write_file(dir_ / "reply.json",
                   nlohmann::json{{"status", status}, {"body", body}, {"delay", delay_seconds}}.dump());
    }
    // The requests served so far: path and headers of each.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> seen;
        std::istringstream lines(read_file(dir_ / "requests.jsonl"));
        for (std::string line; std::getline(lines, line);) seen.push_back(nlohmann::json::parse(line));
        return seen;
    }

private:
    TempDir dir_;
    platform::ChildProcess child_;
    std::string port_;
};

}  // namespace qor::testing
