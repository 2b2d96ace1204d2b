// qor-invoke: runs one command through the real dispatcher and prints the
// events it sent and its answer.
//
//   qor-invoke [--pick PATH|--pick-none]... [--resources DIR]
//              [--wait SECONDS] [--until EVENT] COMMAND [ARGS-JSON]
//
// Prints "ok <json>" or "err <text>", then "event <name> <payload>" for each
// event sent, then "exit <code>" when the command ended the launcher. --wait keeps collecting events for up to SECONDS after the
// answer (a build's events, a game watcher's), ending early at `build-done`
// or at the --until event. Exit code 0 for ok, 1 for err, 2 for usage.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "recording_host.h"

using namespace qor;

namespace {

int usage() {
    std::cerr << "usage: qor-invoke [--pick PATH|--pick-none]... [--resources DIR] [--wait SECONDS] "
                 "[--until EVENT] COMMAND [ARGS-JSON]\n";
    return 2;
}

std::filesystem::path program_folder() {
    auto exe = platform::own_program_file();
    return exe ? exe->parent_path() : std::filesystem::current_path();
}

}  // namespace

int main(int argc, char** argv) {
    // As the launcher: what a build starts stays in this process's tree.
    platform::become_child_subreaper();
    RecordingHost host;
    host.resources = program_folder();
    std::string until_event = "build-done";
    int wait_seconds = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pick" && i + 1 < argc) host.picks.push_back(std::vector<std::string>{argv[++i]});
        else if (arg == "--pick-none") host.picks.push_back(std::nullopt);
        else if (arg == "--resources" && i + 1 < argc) host.resources = argv[++i];
        else if (arg == "--until" && i + 1 < argc) until_event = argv[++i];
        else if (arg == "--wait" && i + 1 < argc) wait_seconds = std::atoi(argv[++i]);
        else if (arg.starts_with("--")) return usage();
        else break;
    }
    if (i >= argc) return usage();
    std::string command = argv[i++];
    std::string payload = i < argc ? argv[i] : "{}";

    auto running = std::make_shared<Running>();
    Result<std::string> result = invoke_and_wait(host, running, command, payload, std::chrono::minutes(10));
    if (wait_seconds > 0) host.wait_for_event(until_event, std::chrono::seconds(wait_seconds));
    if (result) std::cout << "ok " << *result << "\n";
    else std::cout << "err " << result.error() << "\n";
    for (const auto& event : host.events()) std::cout << "event " << event.name << " " << event.payload << "\n";
    for (const auto& call : host.window_calls())
        if (call.starts_with("exit ")) std::cout << call << "\n";
    std::cout.flush();
    std::fflush(stdout);
    // Threads the command left behind (a build, a game watcher) end with the process.
    std::_Exit(result ? 0 : 1);
}
