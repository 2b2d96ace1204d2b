// build_last.log as a player's disk may hold it, through the real dispatcher
// and the fake builder: what is no regular file there is left as it was, the
// build goes on and says why its log has no file, and `build-done` comes.
#include <gtest/gtest.h>

#include "build_fixture.h"
#include "platform/files.h"

using namespace qor;
using namespace qor::testing;

namespace {

// Starts the build and waits for its end. A pipe that holds the build's
// open is then freed by a reader, which stays open until the build is done,
// so a failing test does not hang.
bool build_ends(BuildFixture& f, const fs::path& pipe, platform::FileDescriptor& reader) {
    f.script(Json::object());
    auto started = f.start(f.plan());
    if (!started) {
        ADD_FAILURE() << started.error();
        return false;
    }
    if (wait_for_events(f.host, "build-done", 1)) return true;
    if (!reader) reader.reset(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    wait_for_events(f.host, "build-done", 1);
    return false;
}

// Whether anything was written into the pipe.
bool nothing_to_read(const platform::FileDescriptor& reader) {
    char byte = 0;
    return ::read(reader.get(), &byte, 1) <= 0;
}

}  // namespace

TEST(BuildLog, WhatIsNoRegularFileIsLeftAsItWasAndTheBuildGoesOn) {
    struct Case {
        std::string name;
        Special kind;
        bool behind_a_link = false;
        bool read_from = false;  // a reader holds the pipe open
    };
    const std::vector<Case> cases{
        {"a named pipe", Special::Pipe},
        {"a named pipe that a reader holds", Special::Pipe, false, true},
        {"a folder", Special::Folder},
        {"a socket", Special::Socket},
        {"a device", Special::Device},
        {"a link to a named pipe", Special::Pipe, true},
        {"a link to a named pipe that a reader holds", Special::Pipe, true, true},
        {"a link to a folder", Special::Folder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == Special::Device && ::geteuid() != 0) continue;  // only root makes a device node
        BuildFixture f;
        fs::create_directories(f.log_file().parent_path());
        const fs::path node = c.behind_a_link ? f.dir() / "node" : f.log_file();
        ASSERT_TRUE(make_special(node, c.kind));
        if (c.behind_a_link) fs::create_symlink(node, f.log_file());
        platform::FileDescriptor reader;
        if (c.read_from) reader.reset(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const auto before = entry_kind(node);

        EXPECT_TRUE(build_ends(f, node, reader)) << "no build-done";
        ASSERT_FALSE(f.events().empty());
        EXPECT_EQ(f.events().back(), done_event(true, ""));
        const std::string reason = c.kind == Special::Folder ? "Is a directory (os error 21)"
                                                             : f.log_file().string() + " is not a regular file";
        EXPECT_TRUE(f.logged_text().starts_with("QOR Zarore Launcher 1.6.2\ncouldn't write the log file " +
                                                f.log_file().string() + " (" + reason +
                                                "); the build goes on without it\ngame code: "))
            << f.logged_text();
        EXPECT_EQ(entry_kind(node), before);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(f.log_file())), c.behind_a_link);
        if (reader) {
            EXPECT_TRUE(nothing_to_read(reader)) << "written into the pipe";
        }
    }
}

TEST(BuildLog, ALinkIsWrittenThroughOnlyToARegularFile) {
    // A link that leads nowhere is replaced by the log; nothing is made where it pointed.
    {
        BuildFixture f;
        fs::create_directories(f.log_file().parent_path());
        fs::create_directories(f.dir() / "elsewhere");
        fs::create_symlink(f.dir() / "elsewhere" / "missing.log", f.log_file());
        f.script(Json::object());
        f.build(f.plan());
        EXPECT_EQ(f.events().back(), done_event(true, ""));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(f.log_file())));
        EXPECT_EQ(read_file(f.log_file()), f.logged_text());
        EXPECT_TRUE(fs::is_empty(f.dir() / "elsewhere"));
    }
    // A link to a regular file stays, and the file holds the log.
    {
        BuildFixture f;
        fs::create_directories(f.log_file().parent_path());
        write_file(f.dir() / "kept.log", "an earlier build\n");
        fs::create_symlink(f.dir() / "kept.log", f.log_file());
        f.script(Json::object());
        f.build(f.plan());
        EXPECT_EQ(f.events().back(), done_event(true, ""));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.log_file())));
        EXPECT_EQ(read_file(f.dir() / "kept.log"), f.logged_text());
    }
}
