// The clean-up of the game-code store after a build, through the real
// dispatcher and the fake builder, while downloads run beside the build.
#include <gtest/gtest.h>

#include "build_fixture.h"
#include "check/digest_memo.h"
#include "held_source.h"

using namespace qor;
using namespace qor::testing;

namespace {

std::string shown(const Result<std::string>& result) { return result ? "ok " + *result : "err " + result.error(); }

std::vector<std::string> sorted_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Game code of `version` as its release zip, and the download of it from `address`.
struct Release {
    fs::path zip;
    Json request(const fs::path& install, const std::string& address) const {
        const std::string version = zip.stem().string();
        return {{"install", install.string()},
                {"version", version},
                {"url", address},
                {"sha256", check::file_sha256_hex(zip).value()},
                {"notes", ""}};
    }
};

Release release(const fs::path& folder, const std::string& version) {
    const fs::path zip = folder / (version + ".zip");
    EXPECT_TRUE(make_zip(zip, {{"release.toml", "version = \"" + version + "\"\n"}, {"src/main.py", version}}));
    return {zip};
}

}  // namespace

TEST(StorePrune, LeavesTheDownloadsThatRunAndWhatTheyFinishDuringTheBuild) {
    BuildFixture f;
    ScopedEnv feed("QOR_UPDATE_FEED", (f.dir() / "feed.json").string());
    const fs::path store = f.install() / "builder" / "game";
    // Older game code and what a download that no longer runs left: pruned.
    write_file(store / "0.9.0" / "release.toml", "version = \"0.9.0\"\n");
    write_file(store / "1.0.0.zip.part", "partial");
    const Release running = release(f.dir() / "zips", "1.3.0");
    const Release finished = release(f.dir() / "zips", "1.4.0");

    // A download whose transfer waits on the pipe through the whole build.
    std::future<Result<std::string>> held;  // before the source, so the source is fed first however the test ends
    HeldSource source(f.dir() / "held");
    held = std::async(std::launch::async, [&f, args = running.request(f.install(), source.address()).dump()] {
        return f.invoke("download_game_update", args);
    });
    ASSERT_TRUE(source.read_by_a_download());

    const fs::path waiting = f.dir() / "waiting", go = f.dir() / "go";
    f.script({{"build", {{{"touch", waiting.string()}}, {{"wait_for", go.string()}}, {{"exe", true}}}}});
    const std::size_t ended = event_count(f.host, "build-done");
    ASSERT_TRUE(f.start(f.plan()).has_value());
    ASSERT_TRUE(wait_until([&] { return fs::exists(waiting); }, kPatience));
    // A download that finishes while the builder runs.
    EXPECT_EQ(shown(f.invoke("download_game_update",
                             finished.request(f.install(), "file://" + finished.zip.string()).dump())),
              "ok \"1.4.0\"");
    write_file(go, "");
    ASSERT_TRUE(wait_for_events(f.host, "build-done", ended + 1));
    const auto events = f.events();
    EXPECT_NE(std::find(events.begin(), events.end(), done_event(true, "")), events.end());
    EXPECT_EQ(sorted_names(store), (std::vector<std::string>{"1.3.0.zip.part", "1.4.0"}));

    source.feed(read_file(running.zip));
    EXPECT_EQ(shown(held.get()), "ok \"1.3.0\"");
    EXPECT_EQ(sorted_names(store), (std::vector<std::string>{"1.3.0", "1.4.0"}));
    EXPECT_EQ(read_file(store / "1.4.0" / "src" / "main.py"), "1.4.0");
}
