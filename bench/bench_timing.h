// What the benchmarks share: wall-clock timing, running the tools they are
// compared with, and the goal's verdict.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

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

// The best of a few runs of each piece of work, taking turns (one run of
// each per round), so that a change in the rest of the machine's load
// falls on every side alike. Answers the times in the order given.
inline std::vector<double> best_in_turns(const std::vector<std::function<void()>>& works, int runs = 3) {
    std::vector<double> best(works.size(), 1e30);
    for (int i = 0; i < runs; ++i)
        for (std::size_t w = 0; w < works.size(); ++w) best[w] = std::min(best[w], seconds_of(works[w]));
    return best;
}

// Runs a program to its end, its output discarded; ends the benchmark when
// it fails.
inline void run_or_die(const std::filesystem::path& program, std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    auto child = platform::spawn_child(spec);
    if (!child || platform::wait_child(*child) != 0) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
}

// The thirteen add-ons of the dump generator, by their index.
inline constexpr int kGeneratedAddons[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 100};

inline const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace qor::bench
