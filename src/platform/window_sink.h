// What the layers below the shell may ask of the window, each taking the
// narrowest part it needs: the build sends events only, play also moves the
// window around a game's run. The shell's Host adds the pickers, the
// resource folder and the event-loop thread.
#pragma once

#include <string>

namespace qor {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends an event to the page; payload is JSON text. A failed send is
    // ignored. Callable from any thread.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

class WindowSink : public EventSink {
public:
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    virtual void minimise_window() = 0;
    virtual void unminimise_window() = 0;
    virtual void focus_window() = 0;
    // Ends the event loop; the program exits with `code`.
    virtual void exit_loop(int code) = 0;
};

}  // namespace qor
