// What commands need of the window: the sinks the layers below take, and the
// pickers, the resource folder and the event-loop thread. The GTK program
// implements it; tests and qor-invoke use a recording one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_sink.h"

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

class Host : public WindowSink {
public:
    // The blocking picker; callable from any thread. None when cancelled.
    virtual std::optional<std::vector<std::string>> pick(const PickerRequest& request) = 0;
    // The folder beside the launcher's program (holds builder/ and themes/).
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
    // Runs `work` on the event-loop thread.
    virtual void run_on_main(std::function<void()> work) = 0;
};

}  // namespace qor
