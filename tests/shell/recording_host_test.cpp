// The window-less host the tests and qor-invoke use: two waiters pumping its
// main-loop work at once each see what they wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "recording_host.h"
#include "test_support.h"

using namespace qor;
using namespace qor::testing;
using namespace std::chrono_literals;

namespace {

// A main-loop job run by one waiter (as a command's answer is) may be what
// the other waiter waits for: that waiter wakes to see it, long before its
// own deadline.
TEST(RecordingHost, AJobOneWaiterRunsWakesTheOther) {
    RecordingHost host;
    std::atomic<bool> job_running{false}, first_done{false}, second_done{false};
    std::atomic<int> second_looks{0};
    // Runs on the first waiter, and answers the second once the second has
    // found itself not done and gone to wait.
    host.run_on_main([&] {
        job_running = true;
        wait_until([&] { return second_looks.load() > 0; }, kPatience);
        second_done = true;
    });
    auto first =
        std::async(std::launch::async, [&] { return host.pump_until([&] { return first_done.load(); }, kPatience); });
    ASSERT_TRUE(wait_until([&] { return job_running.load(); }, kPatience));

    // Far longer than a wake-up takes on a loaded machine, far shorter than
    // the second waiter's own deadline.
    constexpr auto kWokenWithin = 20s;
    auto second = std::async(std::launch::async, [&] {
        return host.pump_until(
            [&] {
                const bool done = second_done.load();
                ++second_looks;
                return done;
            },
            2 * kWokenWithin);
    });
    const bool woken = second.wait_for(kWokenWithin) == std::future_status::ready;
    EXPECT_TRUE(woken) << "the second waiter slept on after its answer came";
    EXPECT_TRUE(second.get());

    // Only the first waiter pumps now: it runs its own answer.
    host.run_on_main([&] { first_done = true; });
    EXPECT_TRUE(first.get());
}

}  // namespace
