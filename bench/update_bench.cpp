// A game-code download of a large release zip over file:///, against the
// same work done by hand with the tools a user would reach for: curl -o,
// then sha256sum, then bsdtar -x of the same file, in the same run.
//
//   qor-update-bench [--mb N] [--folder DIR]
//
// The zip (1024 MB by default, stored entries of random bytes and a
// release.toml) is generated in a temporary folder and removed at the end.
// Best of three runs each. Goals: at most 1.2 times the tools' summed time,
// and a peak resident memory of the launcher's process under 64 MB.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "platform/platform.h"
#include "update/downloads.h"

namespace fs = std::filesystem;
using namespace qor;

namespace {

using bench::run_or_die;
using bench::verdict;

constexpr int kRuns = 3;

// A zip of `mb` MB of random bytes in 64 MB stored entries, plus release.toml.
void make_zip(const fs::path& zip, int mb) {
    const char* script =
        "import os, sys, zipfile\n"
        "mb = int(sys.argv[2])\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED, allowZip64=True) as z:\n"
        "    z.writestr('release.toml', 'version = \"1.0.0\"\\n')\n"
        "    part = 0\n"
        "    while mb > 0:\n"
        "        size = min(mb, 64)\n"
        "        with z.open('data/part%03d.bin' % part, 'w', force_zip64=True) as f:\n"
        "            for _ in range(size):\n"
        "                f.write(os.urandom(1 << 20))\n"
        "        mb -= size\n"
        "        part += 1\n";
    run_or_die("/usr/bin/python3", {"-c", script, zip.string(), std::to_string(mb)});
}

std::string sha256_by_tool(const fs::path& file) {
    platform::ChildSpec spec;
    spec.program = "/usr/bin/sha256sum";
    spec.args = {file.string()};
    auto run = platform::run_captured(spec, platform::kNoTimeLimit);
    if (!run || run->exit_code != 0 || run->out.size() < 64) {
        std::fprintf(stderr, "sha256sum failed\n");
        std::exit(1);
    }
    return run->out.substr(0, 64);
}

long peak_resident_kb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int mb = 1024;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--mb") mb = std::atoi(argv[i + 1]);
        else if (arg == "--folder") base = argv[i + 1];
    }
    const fs::path dir = base / ("qor-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path zip = dir / "qorrecomp-game-1.0.0.zip";
    std::printf("generating a %d MB zip in %s ...\n", mb, dir.c_str());
    make_zip(zip, mb);
    const std::string digest = sha256_by_tool(zip);
    // Local addresses are admitted only with the test feed.
    ::setenv("QOR_UPDATE_FEED", (dir / "feed.json").c_str(), 1);
    const std::string address = "file://" + zip.string();

    const long resident_before = peak_resident_kb();
    const double ours = bench::best_of(
        [&] {
            const fs::path install = dir / "install";
            auto done = update::download_game_update({install.string(), "1.0.0", address, digest, "notes"});
            if (!done) {
                std::fprintf(stderr, "download_game_update failed: %s\n", done.error().c_str());
                std::exit(1);
            }
            fs::remove_all(install);
        },
        kRuns);
    const long resident_peak = peak_resident_kb();

    const double tools = bench::best_of(
        [&] {
            const fs::path out = dir / "by-hand";
            fs::create_directories(out);
            const fs::path copy = dir / "by-hand.zip";
            run_or_die("/usr/bin/curl", {"-sSfL", "--max-time", "300", "-o", copy.string(), address});
            if (sha256_by_tool(copy) != digest) std::exit(1);
            run_or_die("/usr/bin/bsdtar", {"-xf", copy.string(), "-C", out.string()});
            fs::remove(copy);
            fs::remove_all(out);
        },
        kRuns);
    fs::remove_all(dir);

    const double ratio = ours / tools;
    const double peak_mb = static_cast<double>(resident_peak) / 1024.0;
    std::printf("\ndownload_game_update of a %d MB zip: %.2f s; curl -o + sha256sum + bsdtar -x: %.2f s; "
                "%.2f times their time (goal <= 1.2: %s)\n",
                mb, ours, tools, ratio, verdict(ratio <= 1.2));
    std::printf("peak resident memory: %.1f MB (%.1f MB before the downloads; goal < 64 MB: %s)\n", peak_mb,
                static_cast<double>(resident_before) / 1024.0, verdict(peak_mb < 64));
    return 0;
}
