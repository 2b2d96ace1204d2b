// Wall-clock timing shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace qor::bench {

inline double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few runs: the least disturbed by the rest of the machine.
inline double best_of(const std::function<void()>& work, int runs = 3) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, seconds_of(work));
    return best;
}

}  // namespace qor::bench
