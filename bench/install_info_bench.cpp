// How long `install_info` takes on a big install, against `du -sb` of the
// same folder: a generated install of 20,000 files (sparse) in 250 folders
// and 13 add-ons of 128 MiB, about 2 GB in all. Cold is the first call of
// a launcher run (the add-on digest memo empty: every add-on is hashed);
// warm is every later call (the digests come from the memo).
//
//   qor-install-bench [--folder DIR] [--files N]
//
// The install is generated under DIR (default: the temporary folder) and
// removed at the end. Best of three runs each, with the files in the page
// cache.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "check/digest_memo.h"
#include "platform/platform.h"
#include "shell/dispatcher.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

using bench::run_or_die;
using bench::verdict;

constexpr int kRuns = 3;
constexpr std::uint64_t kFileBytes = 16 << 10;
constexpr int kFolders = 250;

double best_of(const std::function<void()>& work) { return bench::best_of(work, kRuns); }

// A window-less host whose main loop is whichever thread answers.
class BenchHost : public Host {
public:
    void emit(const std::string&, const std::string&) override {}
    void show_window() override {}
    void hide_window() override {}
    void minimise_window() override {}
    void unminimise_window() override {}
    void focus_window() override {}
    void exit_loop(int) override {}
    std::optional<std::vector<std::string>> pick(const PickerRequest&) override { return std::nullopt; }
    std::optional<fs::path> resource_dir() override { return std::nullopt; }
    void run_on_main(std::function<void()> work) override { work(); }
};

// One call of the command through the real dispatcher; its JSON answer.
std::string install_info(const fs::path& install) {
    static BenchHost host;
    std::promise<Result<std::string>> answer;
    auto answered = answer.get_future();
    invoke_handler("install_info", Json{{"install", install.string()}}.dump(),
                   CommandContext{host, std::make_shared<Running>()},
                   [&answer](Result<std::string> result) { answer.set_value(std::move(result)); });
    Result<std::string> result = answered.get();
    if (!result) {
        std::fprintf(stderr, "install_info failed: %s\n", result.error().c_str());
        std::exit(1);
    }
    return *result;
}

void sparse_file(const fs::path& path, std::uint64_t bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        std::fprintf(stderr, "can't write %s\n", path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

struct Options {
    fs::path folder = platform::temp_dir();
    int files = 20'000;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--folder") options.folder = argv[i + 1];
        else if (name == "--files") options.files = std::atoi(argv[i + 1]);
    }
    return options;
}

// The install: add-ons in data/dlc, each already unpacked; the extracted
// game's files in data/romfs; a few screenshots and two mods.
std::vector<fs::path> make_install(const fs::path& install, int files) {
    fs::create_directories(install / "data" / "dlc");
    Json list = Json::array();
    std::vector<fs::path> addons;
    for (int index : bench::kGeneratedAddons) {
        addons.push_back(install / "data" / "dlc" / ("addon " + std::to_string(index) + ".nsp"));
        list.push_back({{"out", addons.back().string()},
                        {"kind", "addon"},
                        {"index", index},
                        {"content", QOR_BENCH_ADDON_CONTENT}});
        fs::create_directories(install / "data" / "dlc-romfs" / std::to_string(index));
    }
    std::ofstream(install / "list.json") << list.dump();
    run_or_die("/usr/bin/python3", {QOR_DUMP_GENERATOR, "build-all", (install / "list.json").string()});
    fs::remove(install / "list.json");
    for (int i = 0; i < files; ++i) {
        const fs::path folder = install / "data" / "romfs" / ("folder" + std::to_string(i % kFolders));
        if (i < kFolders) fs::create_directories(folder);
        sparse_file(folder / ("file" + std::to_string(i) + ".bin"), kFileBytes);
    }
    fs::create_directories(install / "screenshots");
    for (int i = 0; i < 60; ++i) sparse_file(install / "screenshots" / ("shot" + std::to_string(i) + ".png"), 4096);
    for (const char* mod : {"A", "B"}) {
        fs::create_directories(install / "mods" / mod / "romfs" / "data");
        sparse_file(install / "mods" / mod / "romfs" / "data" / "x.bin", 100);
    }
    return addons;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = read_options(argc, argv);
    const fs::path dir = options.folder / ("qor-install-bench-" + std::to_string(::getpid()));
    const fs::path install = dir / "install";
    std::printf("generating an install of %d files and 13 add-ons in %s ...\n", options.files, dir.c_str());
    std::vector<fs::path> addons = make_install(install, options.files);
    // Digests of files changed in the last two seconds are not remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    std::vector<std::string> addon_args;
    for (const auto& addon : addons) addon_args.push_back(addon.string());
    const fs::path du = "/usr/bin/du", sha256sum = "/usr/bin/sha256sum";
    run_or_die(sha256sum, addon_args);  // into the page cache
    run_or_die(du, {"-sb", install.string()});
    double du_time = best_of([&] { run_or_die(du, {"-sb", install.string()}); });
    double hash_time = best_of([&] { run_or_die(sha256sum, addon_args); });

    std::string answer;
    double cold = best_of([&] {
        check::clear_digest_memo();
        answer = install_info(install);
    });
    install_info(install);
    double warm = best_of([&] { answer = install_info(install); });
    Json facts = Json::parse(answer);

    std::uint64_t used = facts["used"].get<std::uint64_t>();
    double addon_mb = 13.0 * static_cast<double>(QOR_BENCH_ADDON_CONTENT) / 1e6;
    std::printf("\ninstall of %.2f GB: %d files, %llu add-ons recognised\n", static_cast<double>(used) / 1e9,
                options.files, static_cast<unsigned long long>(facts["dlc"].get<std::uint64_t>()));
    double ratio = warm / du_time;
    std::printf("install_info, memo warm: %.3f s; du -sb: %.3f s; %.2f times du's time (goal <= 1.5: %s)\n", warm,
                du_time, ratio, verdict(ratio <= 1.5));
    double hashing = cold - warm;
    std::printf(
        "install_info, memo cold: %.3f s, of which hashing %.3f s (%.0f%%, %.0f MB/s); sha256sum over the "
        "13 add-ons one after another: %.3f s (%.0f MB/s)\n",
        cold, hashing, hashing / cold * 100, addon_mb / hashing, hash_time, addon_mb / hash_time);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
