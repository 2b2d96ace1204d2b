// The window-event rule that keeps the launcher window within its largest
// size, as a plain computation the window applies.
#pragma once

#include <optional>

namespace qor {

inline constexpr double kLargestWidth = 1600;
inline constexpr double kLargestHeight = 1000;

struct WindowSizeAction {
    enum class Kind { Nothing, Unmaximise, Resize };
    Kind kind = Kind::Nothing;
    double width = 0;  // logical pixels, for Resize
    double height = 0;

    bool operator==(const WindowSizeAction&) const = default;
};

// What to do after a resize to the given physical size. `maximised` and
// `scale` are none when the window could not answer: not maximised, scale 1.
// A maximised window is restored; a size more than half a pixel past the
// largest is capped, each side on its own.
WindowSizeAction limit_window_size(double physical_width, double physical_height, std::optional<bool> maximised,
                                   std::optional<double> scale);

}  // namespace qor
