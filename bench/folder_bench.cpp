// How fast the launcher adds up a folder tree's sizes, against `du -sb` over
// the same tree: on every core the process may use, and on one.
//
//   qor-folder-bench [--files N] [--folders N] [--folder DIR]
//
// The tree (50,000 files in 250 folders unless told otherwise, sizes set
// without writing data) is generated in a temporary folder and removed at
// the end. Best of fifteen runs each, taking turns, with the listings in
// the cache.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "platform/folder_trees.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

constexpr int kRuns = 15;
constexpr int kTopFolders = 10;

struct Options {
    int files = 50'000;
    int folders = 250;
    fs::path folder = platform::temp_dir();
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--files") options.files = std::atoi(argv[i + 1]);
        else if (name == "--folders") options.folders = std::atoi(argv[i + 1]);
        else if (name == "--folder") options.folder = argv[i + 1];
    }
    return options;
}

// Ten top folders, the rest spread below them, the files spread over all;
// answers the bytes of all files.
std::uint64_t make_tree(const fs::path& root, const Options& options) {
    std::vector<fs::path> folders;
    for (int i = 0; i < options.folders; ++i) {
        fs::path parent = i < kTopFolders ? root : folders[static_cast<size_t>(i % kTopFolders)];
        folders.push_back(parent / ("folder " + std::to_string(i)));
        fs::create_directories(folders.back());
    }
    std::mt19937_64 random(7);
    std::uint64_t bytes = 0;
    for (int i = 0; i < options.files; ++i) {
        fs::path file = folders[static_cast<size_t>(i % options.folders)] / ("file " + std::to_string(i) + ".bin");
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        off_t size = static_cast<off_t>(random() % (256 << 10));
        if (fd < 0 || ::ftruncate(fd, size) != 0) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        ::close(fd);
        bytes += static_cast<std::uint64_t>(size);
    }
    return bytes;
}

void du(const fs::path& root) { bench::run_or_die("/usr/bin/du", {"-sb", root.string()}); }

struct Timing {
    double ours = 0;
    double du = 0;
    platform::FolderTotals totals;
};

// Runs taking turns, so both meet the same load of the machine.
Timing time_both(const fs::path& root) {
    Timing timing{1e30, 1e30, {}};
    du(root);
    timing.totals = platform::folder_totals(root);  // both with the listings cached
    for (int run = 0; run < kRuns; ++run) {
        timing.du = std::min(timing.du, bench::seconds_of([&] { du(root); }));
        timing.ours = std::min(timing.ours, bench::seconds_of([&] { timing.totals = platform::folder_totals(root); }));
    }
    return timing;
}

void print(const char* where, const Timing& timing, double goal) {
    double ratio = timing.ours / timing.du;
    std::printf("  %-12s folder_totals %.4f s, du -sb %.4f s: %.2fx du's time (goal <= %.1f: %s)\n", where, timing.ours,
                timing.du, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    Options options = read_options(argc, argv);
    fs::path root = options.folder / ("qor-folder-bench-" + std::to_string(::getpid()));
    std::printf("generating %d files in %d folders in %s ...\n", options.files, options.folders, root.c_str());
    std::uint64_t bytes = make_tree(root, options);

    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    Timing every = time_both(root);
    // The process and du after it on the one CPU it runs on now.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    Timing single = time_both(root);

    bool same = every.totals.bytes == bytes && single.totals.bytes == bytes &&
                every.totals.files == static_cast<std::uint64_t>(options.files) &&
                single.totals.files == every.totals.files;
    std::printf("\nfolder sizes of %d files in %d folders (%.1f GB, answers %s):\n", options.files, options.folders,
                static_cast<double>(bytes) / 1e9, same ? "right" : "WRONG");
    print((std::to_string(CPU_COUNT(&all)) + " cores:").c_str(), every, 0.5);
    print("1 core:", single, 1.0);

    std::error_code ec;
    fs::remove_all(root, ec);
    return same ? 0 : 1;
}
