#include "shell/window_size.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {

// Half a pixel of rounding room above the largest size.
constexpr double kSlack = 0.5;

}  // namespace

WindowSizeAction limit_window_size(double physical_width, double physical_height, std::optional<bool> maximised,
                                   std::optional<double> scale) {
    using Kind = WindowSizeAction::Kind;
    if (maximised.value_or(false)) return {Kind::Unmaximise};
    // A scale the window cannot give (or a nonsense one) counts as 1.0.
    double factor = scale.value_or(1.0);
    if (!std::isfinite(factor) || factor <= 0) factor = 1.0;
    const double width = physical_width / factor;
    const double height = physical_height / factor;
    if (width > kLargestWidth + kSlack || height > kLargestHeight + kSlack)
        return {Kind::Resize, std::min(width, kLargestWidth), std::min(height, kLargestHeight)};
    return {Kind::Nothing};
}

}  // namespace qor
