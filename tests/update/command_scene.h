// A launcher whose update commands go through the real dispatcher.
#pragma once

#include "recording_host.h"
#include "update_fixture.h"

namespace qor::testing {

inline std::string shown(const Result<std::string>& result) {
    return result ? "ok " + *result : "err " + result.error();
}

// A launcher with its builder (and so its own game code 1.2.0) beside an
// install, with a release list as the test feed.
struct CommandScene {
    TempDir dir;
    fs::path install = dir / "install";
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    ScopedEnv feed{"QOR_UPDATE_FEED", (dir / "feed.json").string()};
    RecordingHost host;
    std::shared_ptr<Running> running = std::make_shared<Running>();

    CommandScene() {
        write_file(dir / "resources" / "builder" / "python" / "bin" / "python3", "");
        write_file(dir / "resources" / "builder" / "src" / "release.toml", release_toml("1.2.0"));
        host.resources = dir / "resources";
    }
    std::string call(std::string_view command, const Json& args) {
        return shown(invoke_and_wait(host, running, command, args.dump()));
    }
};

}  // namespace qor::testing
