// The window-event rule that keeps the window within 1600 x 1000.
#include "shell/window_size.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

using Kind = WindowSizeAction::Kind;

TEST(LimitWindowSize, CapsEachSideMoreThanHalfAPixelPastTheLargest) {
    struct Case {
        const char* name;
        double width, height;
        std::optional<bool> maximised;
        std::optional<double> scale;
        WindowSizeAction action;
    };
    const Case cases[] = {
        {"the largest size itself", 1600, 1000, false, 1.0, {Kind::Nothing}},
        {"within half a pixel", 1600.4, 1000.5, false, 1.0, {Kind::Nothing}},
        {"too wide", 1700, 900, false, 1.0, {Kind::Resize, 1600, 900}},
        {"too wide and too high", 1700, 1100, false, 1.0, {Kind::Resize, 1600, 1000}},
        {"too high", 1200, 1000.6, false, 1.0, {Kind::Resize, 1200, 1000}},
        {"150 %: 2400 x 1500 physical is 1600 x 1000", 2400, 1500, false, 1.5, {Kind::Nothing}},
        {"150 %: 2401 physical is 1600.67", 2401, 900, false, 1.5, {Kind::Resize, 1600, 600}},
        {"scale unknown counts as 1", 1700, 900, false, std::nullopt, {Kind::Resize, 1600, 900}},
        {"nonsense scale counts as 1", 1700, 900, false, 0.0, {Kind::Resize, 1600, 900}},
        {"maximised: restored, no cap", 3000, 2000, true, 1.0, {Kind::Unmaximise}},
        {"maximised unknown: as not maximised", 1700, 900, std::nullopt, 1.0, {Kind::Resize, 1600, 900}},
        {"smaller than the largest", 900, 600, false, 2.0, {Kind::Nothing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limit_window_size(c.width, c.height, c.maximised, c.scale), c.action);
    }
}

}  // namespace
}  // namespace qor
