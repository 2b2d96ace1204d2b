// A named pipe as a download's source, through the real curl and a
// file:/// address: curl waits on it until the test feeds it, so the test
// chooses when the transfer ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support.h"

namespace qor::testing {

class HeldSource {
public:
    explicit HeldSource(fs::path pipe) : pipe_(std::move(pipe)) {
        fs::create_directories(pipe_.parent_path());
        EXPECT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    }
    ~HeldSource() { release(); }
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;

    std::string address() const { return "file://" + pipe_.string(); }
    // Waits until a reader has the pipe open and holds its writing end.
    bool read_by_a_download() {
        return wait_until(
            [&] {
                writer_ = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer_ >= 0;
            },
            kPatience);
    }
    // Writes the bytes, waiting while the reader takes them, and closes the
    // pipe: the download reads them and the end.
    void feed(std::string_view bytes) {
        if (writer_ >= 0) {
            ::fcntl(writer_, F_SETFL, 0);
            EXPECT_TRUE(platform::write_all(writer_, bytes).has_value());
        }
        release();
    }

private:
    // A reader that never met a writer is freed by one that opens and closes.
    void release() {
        if (writer_ < 0) writer_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }
    fs::path pipe_;
    int writer_ = -1;
};

}  // namespace qor::testing
