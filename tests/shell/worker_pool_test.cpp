// The async route's worker pool: a burst of slow tasks runs side by side,
// also when the workers that wait idle have been woken but not yet run.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/worker_pool.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qor::testing::kPatience;

namespace {

// Counts finished tasks; waits for a number of them.
class Finished {
public:
    void one() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A thread held inside a signal handler, as a woken worker that the system
// has not run yet: it cannot take a task until it is let go.
int release_pipe[2];
std::atomic<int> held{0};

void hold_here(int) {
    held.fetch_add(1);
    char byte;
    while (::read(release_pipe[0], &byte, 1) < 0 && errno == EINTR) {}
}

class HeldThreads {
public:
    explicit HeldThreads(const std::vector<pthread_t>& threads) : count_(static_cast<int>(threads.size())) {
        EXPECT_EQ(::pipe(release_pipe), 0);
        struct sigaction action {};
        action.sa_handler = hold_here;
        sigaction(SIGUSR1, &action, &old_);
        for (pthread_t thread : threads) pthread_kill(thread, SIGUSR1);
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (held.load() < count_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(held.load(), count_) << "the workers were not held";
    }
    void let_go() {
        std::string bytes(static_cast<size_t>(count_), 'x');
        EXPECT_EQ(::write(release_pipe[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~HeldThreads() {
        sigaction(SIGUSR1, &old_, nullptr);
        ::close(release_pipe[0]);
        ::close(release_pipe[1]);
    }

private:
    int count_;
    struct sigaction old_ {};
};

}  // namespace

TEST(WorkerPool, SlowTasksSubmittedTogetherRunTogether) {
    // Two workers, noted, then idle.
    std::mutex noted_lock;
    std::vector<pthread_t> workers;
    Finished started;
    for (int i = 0; i < 2; ++i)
        qor::run_on_worker([&] {
            {
                std::lock_guard lock(noted_lock);
                workers.push_back(pthread_self());
            }
            started.one();
            std::this_thread::sleep_for(200ms);  // so both run at once, on two threads
        });
    ASSERT_TRUE(started.wait_for(2, kPatience));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_NE(workers[0], workers[1]);

    // The burst meets both idle workers woken by its first tasks but not yet
    // running. One task takes a second; side by side the burst takes about
    // as long, one after another at least two.
    HeldThreads hold(workers);
    Finished finished;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        qor::run_on_worker([&finished] {
            std::this_thread::sleep_for(1s);
            finished.one();
        });
    hold.let_go();
    ASSERT_TRUE(finished.wait_for(4, kPatience)) << "the tasks did not all end";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.8);
}
