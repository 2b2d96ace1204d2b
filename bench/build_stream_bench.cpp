// How fast builder output reaches the page: a fake builder printing
// 1,000,000 protocol and log lines as fast as it can, read by run_builder
// into a Host that counts events, beside `cat` reading the same stream.
//
//   qor-build-bench [--lines N] [--with-log]
//
// --with-log also writes every log line to a build_last.log, as a build does.
// Best of three runs each. The goal: at least half of cat's line rate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "buildrun/build_log.h"
#include "buildrun/builder_run.h"
#include "bench_timing.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

constexpr int kRuns = 3;

class CountingSink : public EventSink {
public:
    void emit(const std::string&, const std::string&) override { events.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> events{0};
};

double best_of(const std::function<void()>& work) { return bench::best_of(work, kRuns); }

fs::path make_temp_dir() {
    std::string text = (platform::temp_dir() / "qor-build-bench-XXXXXX").string();
    if (!mkdtemp(text.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return text;
}

// The same builder command, its output piped through cat into /dev/null.
void run_through_cat(const buildrun::BuilderPaths& paths) {
    platform::ChildSpec builder = buildrun::builder_command(paths, buildrun::kBuildModule, {});
    platform::ChildSpec shell;
    shell.program = "/bin/sh";
    shell.args = {"-c", "\"$@\" | cat > /dev/null", "sh", builder.program.string()};
    shell.args.insert(shell.args.end(), builder.args.begin(), builder.args.end());
    shell.working_dir = builder.working_dir;
    auto run = platform::run_captured(shell, platform::kNoTimeLimit);
    if (!run || run->exit_code != 0) {
        std::fprintf(stderr, "the cat run failed\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t lines = 1000000;
    bool with_log = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc) lines = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--with-log") with_log = true;
        else {
            std::fprintf(stderr, "usage: qor-build-bench [--lines N] [--with-log]\n");
            return 2;
        }
    }

    const fs::path dir = make_temp_dir();
    const fs::path game_code = dir / "game code";
    fs::copy(QOR_FAKE_BUILDER_DIR, game_code, fs::copy_options::recursive);
    std::ofstream(dir / "script.json") << "{\"runs\": {\"build\": [{\"flood\": " << lines << "}]}}";
    setenv("QOR_FAKE_BUILDER", (dir / "script.json").c_str(), 1);
    const buildrun::BuilderPaths paths{"/usr/bin/python3", game_code, std::nullopt};

    double cat_seconds = best_of([&] { run_through_cat(paths); });

    std::uint64_t events = 0;
    double launcher_seconds = best_of([&] {
        CountingSink sink;
        Running running;
        if (with_log) buildrun::open_build_log(dir / "build_last.log");
        auto outcome = buildrun::run_builder(sink, running, paths, dir / "config.toml", buildrun::kBuildModule, {});
        if (with_log) buildrun::close_build_log();
        if (!outcome) {
            std::fprintf(stderr, "the builder run failed: %s\n", outcome.error().c_str());
            std::exit(1);
        }
        events = sink.events.load() - 1;  // without the run's own first line
    });

    fs::remove_all(dir);
    const double cat_rate = lines / cat_seconds, launcher_rate = events / launcher_seconds;
    std::printf("%-34s %12s %14s\n", "", "seconds", "lines/s");
    std::printf("%-34s %12.3f %14.0f\n", "cat", cat_seconds, cat_rate);
    std::printf("%-34s %12.3f %14.0f\n", with_log ? "run_builder (events + log file)" : "run_builder (events)",
                launcher_seconds, launcher_rate);
    std::printf("events reaching the Host: %llu of %llu lines; rate %.2f of cat's (goal: 0.50 or more)\n",
                static_cast<unsigned long long>(events), static_cast<unsigned long long>(lines),
                launcher_rate / cat_rate);
    return events == lines ? 0 : 1;
}
