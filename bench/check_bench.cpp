// How fast the launcher identifies add-ons, against the limit: OpenSSL's
// SHA-256 of the same bytes already in memory, on one core (no reader of
// the files can hash them faster), measured in the same run. One 200 MB
// add-on against the limit on one core; the DLC row over 13 add-ons, memo
// cold, against the limit times the cores the row ran on; the row again
// with the memo warm. sha256sum over the same files is printed beside them.
//
//   qor-check-bench [--big-mb N] [--addon-mib N] [--folder DIR]
//
// The add-ons are generated in a temporary folder (about 1 GB) and removed
// at the end. Best of three runs each, taking turns, with the files in the
// page cache.
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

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

using bench::best_in_turns;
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

// The limit: OpenSSL's SHA-256 (the digest the launcher uses) of bytes
// already in memory, on the calling thread.
void sha256_in_memory(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        std::fprintf(stderr, "EVP_Digest failed\n");
        std::exit(1);
    }
}

std::string whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seconds of processor time this process has used, on all its threads.
double processor_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
        list.push_back({{"out", addons.back().string()},
                        {"kind", "addon"},
                        {"index", index},
                        {"content", options.addon_bytes - check::kContentHeaderBytes}});
    }
    fs::path big = dir / "big.nsp";
    list.push_back({{"out", big.string()},
                    {"kind", "addon"},
                    {"index", 5},
                    {"content", options.big_bytes - check::kContentHeaderBytes}});
    std::ofstream(dir / "list.json") << list.dump();
    make_dump({"build-all", (dir / "list.json").string()});
    // Digests of files changed in the last two seconds are not remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    fs::path sha256sum = "/usr/bin/sha256sum";
    const std::string big_bytes = whole_file(big);  // also brings the file into the page cache
    const double big_mb = static_cast<double>(big_bytes.size()) / 1e6;
    std::vector<double> big_times = best_in_turns({
        [&] { sha256_in_memory(big_bytes); },
        [&] {
            check::clear_digest_memo();
            check::identify_addon(big, target);
        },
        [&] { run_or_die(sha256sum, {big.string()}); },
    });
    const double limit_big = big_times[0], ours_big = big_times[1], tool_big = big_times[2];
    const double big_share = limit_big / ours_big;
    std::printf(
        "\nidentify_addon on a %.0f MB add-on: %.0f MB/s; the limit (OpenSSL SHA-256 of the same bytes in memory, "
        "one core): %.0f MB/s; %.2f of the limit (goal >= 0.8: %s); sha256sum: %.0f MB/s\n",
        big_mb, big_mb / ours_big, big_mb / limit_big, big_share, verdict(big_share >= 0.8), big_mb / tool_big);

    // The row hashes its add-ons on this many threads (one per core, at most one per file).
    const unsigned threads =
        std::min(static_cast<unsigned>(addons.size()), std::max(1u, std::thread::hardware_concurrency()));
    double addon_bytes = 0;
    for (const auto& addon : addons) addon_bytes += static_cast<double>(fs::file_size(addon));
    const double limit_seconds_per_byte = limit_big / static_cast<double>(big_bytes.size());
    const double limit_all = addon_bytes * limit_seconds_per_byte / threads;
    run_or_die(sha256sum, paths_text(addons));  // into the page cache
    check::CheckRow row;
    double busy_cores = 0, fastest = 1e30;  // the cores kept busy in the fastest run
    std::vector<double> row_times = best_in_turns({
        [&] {
            check::clear_digest_memo();
            const double processor_before = processor_seconds();
            const double wall = bench::seconds_of([&] { row = check::dlc_row((dir / "dlc").string(), true, target); });
            if (wall < fastest) busy_cores = (processor_seconds() - processor_before) / (fastest = wall);
        },
        [&] { run_or_die(sha256sum, paths_text(addons)); },
    });
    const double cold = row_times[0], tool_all = row_times[1];
    const double row_share = limit_all / cold;
    // On a shared machine the row gets fewer cores than it has threads: its
    // rate per core it kept busy, against the one-core limit, tells the two apart.
    const double per_core_share = addon_bytes / cold / busy_cores * limit_seconds_per_byte;
    std::printf(
        "DLC row over 13 add-ons of %.0f MiB, memo cold: %.3f s (\"%s\") on %u threads; the limit (one core's "
        "in-memory rate times %u): %.3f s; %.2f of the limit (goal >= 0.6: %s); it kept %.1f cores busy, at "
        "%.2f of the one-core limit each; sha256sum one after another: %.3f s\n",
        static_cast<double>(options.addon_bytes) / (1 << 20), cold, row.detail.c_str(), threads, threads, limit_all,
        row_share, verdict(row_share >= 0.6), busy_cores, per_core_share, tool_all);

    check::clear_digest_memo();
    check::dlc_row((dir / "dlc").string(), true, target);
    double warm = best_of([&] { row = check::dlc_row((dir / "dlc").string(), true, target); });
    double share = warm / cold * 100;
    std::printf("DLC row, memo warm: %.4f s, %.2f%% of the cold time (goal < 5%%: %s)\n", warm, share,
                verdict(share < 5));

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
