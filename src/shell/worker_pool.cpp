#include "shell/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qor {

namespace {

// Grows up to a ceiling of threads; a worker blocked on a picker or a long
// copy never holds up another command while threads remain.
class WorkerPool {
public:
    void submit(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // An idle worker counts until it takes a task, also after it was
        // woken: each queued task needs a waiting worker of its own.
        if (queue_.size() > static_cast<size_t>(idle_) && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { loop(); }).detach();
        }
        ready_.notify_one();
    }

private:
    static constexpr int kMaxThreads = 64;

    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

WorkerPool& pool() {
    static auto* instance = new WorkerPool();  // lives until exit; workers never join
    return *instance;
}

}  // namespace

void run_on_worker(std::function<void()> work) { pool().submit(std::move(work)); }

}  // namespace qor
