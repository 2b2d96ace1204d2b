// qor-invoke: runs one command through the real dispatcher and prints the
// events it sent and its answer.
//
//   qor-invoke [--pick PATH|--pick-none]... [--resources DIR]
//              [--wait-event NAME] [--timeout SECONDS] COMMAND [ARGS-JSON]
//
// Output, one line each: "event <name> <payload>" for every event, then
// "ok <json>" or "error <text>". Exit code 0 for ok, 1 for error, 2 for usage.
#include <cstdio>
#include <iostream>
#include <string>

#include "recording_host.h"

using namespace qor;

namespace {

int usage() {
    std::cerr << "usage: qor-invoke [--pick PATH|--pick-none]... [--resources DIR] [--wait-event NAME] "
                 "[--timeout SECONDS] COMMAND [ARGS-JSON]\n";
    return 2;
}

std::filesystem::path program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    RecordingHost host;
    host.resources = program_folder();
    std::string wait_event;
    int timeout_seconds = 120;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pick" && i + 1 < argc) host.picks.push_back(std::vector<std::string>{argv[++i]});
        else if (arg == "--pick-none") host.picks.push_back(std::nullopt);
        else if (arg == "--resources" && i + 1 < argc) host.resources = argv[++i];
        else if (arg == "--wait-event" && i + 1 < argc) wait_event = argv[++i];
        else if (arg == "--timeout" && i + 1 < argc) timeout_seconds = std::stoi(argv[++i]);
        else if (arg.starts_with("--")) return usage();
        else break;
    }
    if (i >= argc) return usage();
    std::string command = argv[i++];
    std::string payload = i < argc ? argv[i] : "{}";

    auto running = std::make_shared<Running>();
    auto limit = std::chrono::seconds(timeout_seconds);
    CallResult result = invoke_and_wait(host, running, command, payload, limit);
    if (!wait_event.empty() && result) host.wait_for_event(wait_event, limit);
    for (const auto& event : host.events()) std::cout << "event " << event.name << " " << event.payload << "\n";
    if (result) std::cout << "ok " << *result << "\n";
    else std::cout << "error " << result.error() << "\n";
    std::cout.flush();
    std::fflush(stdout);
    // Threads the command left behind (a build, a game watcher) end with the process.
    std::_Exit(result ? 0 : 1);
}
