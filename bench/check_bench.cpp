// How fast the launcher identifies add-ons, against sha256sum over the same
// files: one 200 MB add-on, the DLC row over 13 add-ons with the digest
// memo cold, and again with it warm.
//
//   qor-check-bench [--big-mb N] [--addon-mib N] [--folder DIR]
//
// The add-ons are generated in a temporary folder (about 1 GB) and removed
// at the end. Best of three runs each, with the files in the page cache.
#include <algorithm>
#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "check/check_rows.h"
#include "check/digest_memo.h"
#include "check/pins.h"
#include "bench_timing.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

using bench::run_or_die;
using bench::verdict;

using bench::best_of;

void make_dump(std::vector<std::string> args) {
    args.insert(args.begin(), QOR_DUMP_GENERATOR);
    run_or_die("/usr/bin/python3", std::move(args));
}

std::vector<std::string> paths_text(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.string());
    return out;
}

struct Options {
    std::uint64_t big_bytes = 200'000'000;
    std::uint64_t addon_bytes = 64ull << 20;
    fs::path folder = platform::temp_dir();
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--big-mb") options.big_bytes = value * 1'000'000;
        else if (name == "--addon-mib") options.addon_bytes = value << 20;
        else if (name == "--folder") options.folder = argv[i + 1];
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = read_options(argc, argv);
    fs::path dir = options.folder / ("qor-check-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "dlc");
    std::printf("generating add-ons in %s ...\n", dir.c_str());

    std::string content = std::to_string(options.addon_bytes - check::kContentHeaderBytes);
    make_dump({"pins", (dir / "pins.toml").string(), "--content", content});
    std::ifstream pins(dir / "pins.toml");
    check::Target target = check::parse_target(std::string(std::istreambuf_iterator<char>(pins), {}));
    Json list = Json::array();
    std::vector<fs::path> addons;
    for (int index : bench::kGeneratedAddons) {
        addons.push_back(dir / "dlc" / ("addon " + std::to_string(index) + ".nsp"));
        list.push_back({{"out", addons.back().string()}, {"kind", "addon"}, {"index", index},
                        {"content", options.addon_bytes - check::kContentHeaderBytes}});
    }
    fs::path big = dir / "big.nsp";
    list.push_back({{"out", big.string()}, {"kind", "addon"}, {"index", 5},
                    {"content", options.big_bytes - check::kContentHeaderBytes}});
    std::ofstream(dir / "list.json") << list.dump();
    make_dump({"build-all", (dir / "list.json").string()});
    // Digests of files changed in the last two seconds are not remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    fs::path sha256sum = "/usr/bin/sha256sum";
    double big_mb = static_cast<double>(fs::file_size(big)) / 1e6;
    run_or_die(sha256sum, {big.string()});  // into the page cache
    double tool_big = best_of([&] { run_or_die(sha256sum, {big.string()}); });
    double ours_big = best_of([&] {
        check::clear_digest_memo();
        check::identify_addon(big, target);
    });
    double big_ratio = tool_big / ours_big;
    std::printf("\nidentify_addon on a %.0f MB add-on: %.0f MB/s; sha256sum: %.0f MB/s; %.2f times its speed (goal >= 0.95: %s)\n",
                big_mb, big_mb / ours_big, big_mb / tool_big, big_ratio, verdict(big_ratio >= 0.95));

    run_or_die(sha256sum, paths_text(addons));
    double tool_all = best_of([&] { run_or_die(sha256sum, paths_text(addons)); });
    check::CheckRow row;
    double cold = best_of([&] {
        check::clear_digest_memo();
        row = check::dlc_row((dir / "dlc").string(), true, target);
    });
    unsigned cores = std::thread::hardware_concurrency();
    double speedup = tool_all / cold;
    std::printf("DLC row over 13 add-ons of %.0f MiB, memo cold: %.3f s (\"%s\"); sha256sum one after another: %.3f s; "
                "%.1f times faster (goal >= 2.5 on 8 cores, here %u: %s)\n",
                static_cast<double>(options.addon_bytes) / (1 << 20), cold, row.detail.c_str(), tool_all, speedup, cores,
                cores >= 8 ? verdict(speedup >= 2.5) : "not comparable");

    check::clear_digest_memo();
    check::dlc_row((dir / "dlc").string(), true, target);
    double warm = best_of([&] { row = check::dlc_row((dir / "dlc").string(), true, target); });
    double share = warm / cold * 100;
    std::printf("DLC row, memo warm: %.4f s, %.2f%% of the cold time (goal < 5%%: %s)\n", warm, share, verdict(share < 5));

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
