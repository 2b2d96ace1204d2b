// What commands need of the window. The GTK program implements it; tests
// and qor-invoke use a recording one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qor {

struct PickerFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct PickerRequest {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<PickerFilter> filters;
};

class Host {
public:
    virtual ~Host() = default;
    // Sends an event to the page; payload is JSON text. A failed send is ignored.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    virtual void minimise_window() = 0;
    virtual void unminimise_window() = 0;
    virtual void focus_window() = 0;
    // Ends the event loop; the program exits with `code`.
    virtual void exit_loop(int code) = 0;
    // The blocking picker; callable from any thread. None when cancelled.
    virtual std::optional<std::vector<std::string>> pick(const PickerRequest& request) = 0;
    // The folder beside the launcher's program (holds builder/ and themes/).
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
    // Runs `work` on the event-loop thread.
    virtual void run_on_main(std::function<void()> work) = 0;
};

}  // namespace qor
