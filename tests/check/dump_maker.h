// Game containers written at test time by tests/fixtures/make_dump.py.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "records/records.h"
#include "test_support.h"

namespace qor::testing {

// Generator script, found through the QOR_TEST_FIXTURES macro.
inline const fs::path kDumpMaker = fs::path(QOR_TEST_FIXTURES) / "make_dump.py";

// Runs the script under python3 with the script's path as first argument, and its stderr goes to
// the test's own so generator errors show. The ASSERT returns only from this helper, so a caller
// carries on after a failed run.
inline void run_dump_maker(std::vector<std::string> args) {
    args.insert(args.begin(), kDumpMaker.string());
    platform::ChildSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = std::move(args);
    spec.err = platform::Stream::Inherit;
    auto run = run_tool(spec);
    ASSERT_TRUE(!run.timed_out && run.exit_code == 0) << "make_dump.py failed: " << run.out;
}

// Containers written by one run of the generator: each is described as
// make_dump.py's "build" takes it.
class DumpBatch {
public:
    // Records the output path inside the spec and returns it, so the caller can keep the path from
    // the same call.
    fs::path add(const fs::path& out, Json spec) {
        spec["out"] = out.string();
        specs_.push_back(std::move(spec));
        return out;
    }
    // Writes every spec as one JSON array to a temporary list file and runs build-all once. An
    // empty batch starts no process. The batch is emptied afterwards so it can be filled again.
    void write() {
        if (specs_.empty()) return;
        TempDir list_dir;
        write_file(list_dir / "list.json", specs_.dump());
        run_dump_maker({"build-all", (list_dir / "list.json").string()});
        specs_ = Json::array();
    }

private:
    Json specs_ = Json::array();
};

// One-file batch for tests that need a single container.
inline fs::path make_container(const fs::path& out, const Json& spec) {
    DumpBatch batch;
    batch.add(out, spec);
    batch.write();
    return out;
}

// An add-on NSP of the generated game; copies differ in everything but the
// content the pins cover.
inline Json addon(int index, int copy = 0, bool ticket = true) {
    return Json{{"kind", "addon"}, {"index", index}, {"copy", copy}, {"ticket", ticket}};
}

inline fs::path make_addon(const fs::path& out, int index, int copy = 0, bool ticket = true) {
    return make_container(out, addon(index, copy, ticket));
}

// key picks how the entry's bytes are made (text, zeros, ticket, nca, addon, ...), and value feeds
// it.
inline Json entry(std::string name, std::string key, Json value) {
    return Json{{"name", std::move(name)}, {std::move(key), std::move(value)}};
}

inline Json ticket_entry(std::string name, std::uint32_t signature, int key_type, std::optional<int> size = {}) {
    Json ticket{{"sig", signature}, {"key_type", key_type}};
    if (size) ticket["size"] = *size;
    return entry(std::move(name), "ticket", ticket);
}

inline Json nsp(Json entries) { return Json{{"kind", "nsp"}, {"entries", std::move(entries)}}; }

// front places the card image behind leading bytes; the container tests expect its header 0x1000
// bytes further in.
inline Json xci(Json entries, bool front = false) {
    return Json{{"kind", "xci"}, {"front", front}, {"entries", std::move(entries)}};
}

}  // namespace qor::testing
