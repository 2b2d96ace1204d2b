// A game-code download of a large release zip over file:///, against the
// same work done by hand with the tools a user would reach for: curl -o,
// then sha256sum -c, then bsdtar -x of the same file, in the same run.
//
//   qor-update-bench [--mb N] [--folder DIR]
//
// The zip (1024 MB by default, stored entries of random bytes and a
// release.toml) is generated in a temporary folder and removed at the end.
// Best of three runs each, the launcher's side and the tools' side taking
// turns. Each launcher run is a process of its own, so that its peak
// resident memory and that of the children it waits for (curl, bsdtar) are
// its run's alone; each tool's peak comes from its own wait4. Goals: at most
// 1.2 times the tools' summed time, and the launcher's peak plus its
// largest child's under 64 MB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Peak resident memory, in MB.
double mb_of(long kb) { return static_cast<double>(kb) / 1024.0; }

// Runs a program to its end, its output discarded; answers its peak
// resident memory in kB, from its own wait4.
long run_measured(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("can't start " + program.string());
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program.string() + " failed");
    return usage.ru_maxrss;
}

struct LauncherPeaks {
    long before_kb = 0;  // the process's resident memory as the run began
    long own_kb = 0;  // the process's peak
    long children_kb = 0;  // the largest peak of the children it waited for
};

// One download_game_update in a process of its own.
LauncherPeaks launcher_run(const update::GameDownload& request) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) fail("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        LauncherPeaks peaks{usage.ru_maxrss};
        auto done = update::download_game_update(request);
        if (!done) {
            std::fprintf(stderr, "download_game_update failed: %s\n", done.error().c_str());
            ::_exit(1);
        }
        ::getrusage(RUSAGE_SELF, &usage);
        peaks.own_kb = usage.ru_maxrss;
        ::getrusage(RUSAGE_CHILDREN, &usage);
        peaks.children_kb = usage.ru_maxrss;
        const bool written = ::write(pipe_fds[1], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    LauncherPeaks peaks;
    const bool read_all = ::read(pipe_fds[0], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
    ::close(pipe_fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_all)
        fail("the launcher's run failed");
    return peaks;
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
    const fs::path install = dir / "install";
    const fs::path copy = dir / "by-hand.zip";
    const fs::path out = dir / "by-hand";
    std::ofstream(dir / "by-hand.sha256") << digest << "  " << copy.string() << "\n";

    LauncherPeaks launcher{};
    long curl_kb = 0, sha256sum_kb = 0, bsdtar_kb = 0;
    const std::vector<double> times = bench::best_in_turns(
        {[&] {
             const LauncherPeaks run = launcher_run({install.string(), "1.0.0", address, digest, "notes"});
             launcher.before_kb = std::max(launcher.before_kb, run.before_kb);
             launcher.own_kb = std::max(launcher.own_kb, run.own_kb);
             launcher.children_kb = std::max(launcher.children_kb, run.children_kb);
             fs::remove_all(install);
         },
         [&] {
             fs::create_directories(out);
             curl_kb = std::max(
                 curl_kb, run_measured("/usr/bin/curl", {"-sSfL", "--max-time", "300", "-o", copy.string(), address}));
             sha256sum_kb = std::max(sha256sum_kb, run_measured("/usr/bin/sha256sum",
                                                                {"-c", "--status", (dir / "by-hand.sha256").string()}));
             bsdtar_kb =
                 std::max(bsdtar_kb, run_measured("/usr/bin/bsdtar", {"-xf", copy.string(), "-C", out.string()}));
             fs::remove(copy);
             fs::remove_all(out);
         }},
        kRuns);
    fs::remove_all(dir);

    const double ours = times[0], tools = times[1];
    const double ratio = ours / tools;
    std::printf(
        "\ndownload_game_update of a %d MB zip: %.2f s; curl -o + sha256sum -c + bsdtar -x: %.2f s; "
        "%.2f times their time (goal <= 1.2: %s)\n",
        mb, ours, tools, ratio, verdict(ratio <= 1.2));
    const double launcher_peak = mb_of(launcher.own_kb) + mb_of(launcher.children_kb);
    std::printf(
        "peak resident memory: the launcher %.1f MB (%.1f MB as the run began) + its largest child %.1f MB "
        "= %.1f MB (goal < 64 MB: %s); the tools one at a time: curl %.1f MB, sha256sum %.1f MB, bsdtar %.1f MB\n",
        mb_of(launcher.own_kb), mb_of(launcher.before_kb), mb_of(launcher.children_kb), launcher_peak,
        verdict(launcher_peak < 64), mb_of(curl_kb), mb_of(sha256sum_kb), mb_of(bsdtar_kb));
    return 0;
}
