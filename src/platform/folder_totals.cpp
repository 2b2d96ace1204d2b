// folder_totals: a walk over directory descriptors. Each folder is opened
// relative to an open folder above it without following links, its entries'
// types come from the listing, and only what is not a folder is asked for
// its size, relative to its folder. Sub-folders are walked on a few threads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/folder_trees.h"
#include "platform/platform.h"

namespace qor::platform {

namespace {

constexpr unsigned kMaxThreads = 16;
// Open folders kept for the sub-folders still to be walked below them;
// past this, a folder is reached by its names from a kept one instead.
constexpr int kMaxOpenFolders = 128;
constexpr size_t kListingBytes = 64 << 10;

// An open folder, closed when the last folder still to be opened below it
// has been opened.
class OpenFolder {
public:
    OpenFolder(int fd, std::atomic<int>& open_count) : fd_(fd), open_count_(open_count) { open_count_.fetch_add(1); }
    ~OpenFolder() {
        ::close(fd_);
        open_count_.fetch_sub(1);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    std::atomic<int>& open_count_;
};

// A folder still to be walked: the names that lead to it from an open folder.
struct PendingFolder {
    std::shared_ptr<const OpenFolder> above;
    std::vector<std::string> names;
};

int open_below(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Opens the folder step by step, never through a link; -1 when it can't be.
int open_pending(const PendingFolder& pending) {
    int fd = pending.above->fd();
    int owned = -1;
    for (const std::string& name : pending.names) {
        int next = open_below(fd, name);
        if (owned >= 0) ::close(owned);
        if (next < 0) return -1;
        fd = owned = next;
    }
    return owned;
}

bool is_dot_entry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Lists one open folder: adds its files to `totals` and answers the names
// of its sub-folders. A folder that can't be read further keeps what was read.
std::vector<std::string> list_folder(int fd, FolderTotals& totals, std::vector<char>& buffer) {
    std::vector<std::string> folders;
    while (true) {
        ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            if (is_dot_entry(entry->d_name)) continue;
            if (entry->d_type == DT_DIR) {
                folders.emplace_back(entry->d_name);
                continue;
            }
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {  // a listing that does not give the type
                folders.emplace_back(entry->d_name);
                continue;
            }
            totals.bytes += static_cast<std::uint64_t>(info.st_size);
            totals.files += 1;
        }
    }
    return folders;
}

// The folders still to be walked, shared by the threads of one walk. The
// thread that starts the walk works too and starts helpers while there is
// more than one folder waiting.
class FolderWalk {
public:
    explicit FolderWalk(int root_fd) : threads_(std::clamp(usable_cores(), 1u, kMaxThreads)) {
        auto root = std::make_shared<const OpenFolder>(root_fd, open_count_);
        add_found(root, {}, list_folder(root->fd(), totals_, listing_));
    }

    FolderTotals run() {
        work(listing_);
        std::vector<std::thread> helpers;
        {
            std::lock_guard lock(mutex_);
            helpers.swap(helpers_);
        }
        for (auto& helper : helpers) helper.join();
        return totals_;
    }

private:
    void work(std::vector<char>& listing) {
        FolderTotals mine;
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return !pending_.empty() || walking_ == 0; });
            if (pending_.empty()) break;
            PendingFolder next = std::move(pending_.back());
            pending_.pop_back();
            ++walking_;
            lock.unlock();
            walk(std::move(next), mine, listing);
            lock.lock();
            if (--walking_ == 0 && pending_.empty()) changed_.notify_all();
        }
        totals_.bytes += mine.bytes;
        totals_.files += mine.files;
    }

    void walk(PendingFolder pending, FolderTotals& totals, std::vector<char>& listing) {
        int fd = open_pending(pending);
        if (fd < 0) return;
        auto folder = std::make_shared<const OpenFolder>(fd, open_count_);
        std::vector<std::string> found = list_folder(fd, totals, listing);
        if (found.empty()) return;
        if (open_count_.load() <= kMaxOpenFolders) {
            add_found(folder, {}, std::move(found));
        } else {
            folder.reset();
            add_found(pending.above, std::move(pending.names), std::move(found));
        }
    }

    void add_found(const std::shared_ptr<const OpenFolder>& above, const std::vector<std::string>& names,
                   std::vector<std::string> found) {
        std::lock_guard lock(mutex_);
        for (std::string& name : found) {
            PendingFolder pending{above, names};
            pending.names.push_back(std::move(name));
            pending_.push_back(std::move(pending));
            changed_.notify_one();
        }
        start_helpers();
    }

    // Under the lock.
    void start_helpers() {
        while (helpers_.size() + 1 < threads_ && helpers_.size() + 1 < pending_.size()) {
            try {
                helpers_.emplace_back([this] {
                    std::vector<char> listing(kListingBytes);
                    work(listing);
                });
            } catch (const std::system_error&) {
                threads_ = static_cast<unsigned>(helpers_.size() + 1);  // the system has no more threads to give
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PendingFolder> pending_;
    size_t walking_ = 0;
    std::vector<std::thread> helpers_;
    unsigned threads_;
    std::atomic<int> open_count_{0};
    FolderTotals totals_;
    std::vector<char> listing_ = std::vector<char>(kListingBytes);
};

}  // namespace

FolderTotals folder_totals(const fs::path& folder) {
    // The chosen folder itself may be a link; links inside it are not entered.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    return FolderWalk(fd).run();
}

}  // namespace qor::platform
