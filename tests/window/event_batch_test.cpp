// The page's events in batches: queued from any thread in order, taken as
// scripts for the bridge's __emitBatch, split by size without ever splitting
// or reordering an event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/window/event_batch.h"

namespace qor::window {
namespace {

// Every script wraps the comma-joined events in a single-quoted string passed to `__emitBatch`.
// The head and tail together are the fixed overhead counted against a size limit.
const std::string kHead = "window.__QOR__.__emitBatch('[";
const std::string kTail = "]')";

// Builds the script expected for one body.
std::string script(const std::string& body) { return kHead + body + kTail; }

// With nothing queued, no script is produced at all, not even an empty frame.
TEST(EventBatch, NothingQueuedTakesNoScript) {
    EventBatch batch;
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.take_scripts().empty());
}

TEST(EventBatch, EventsGoInOrderAsEventPayloadPairs) {
    EventBatch batch;
    EXPECT_TRUE(batch.add("\"build-log\"", "\"one\""));  // the first since the last take
    EXPECT_FALSE(batch.add("\"build-progress\"", R"({"step":"s","done":1,"total":2,"what":""})"));
    EXPECT_FALSE(batch.add("\"build-done\"", R"({"ok":true,"message":""})"));
    EXPECT_FALSE(batch.empty());
    // Events are joined as one flat list, name, payload, name, payload, with no brackets around
    // each pair.
    const auto scripts = batch.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], script(R"("build-log","one","build-progress",{"step":"s","done":1,"total":2,"what":""},)"
                                 R"("build-done",{"ok":true,"message":""})"));
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.take_scripts().empty());
    EXPECT_TRUE(batch.add("\"played\"", "null"));  // first again after a take
    EXPECT_EQ(batch.take_scripts(), std::vector<std::string>{script(R"("played",null)")});
}

TEST(EventBatch, ScriptsAreSplitBetweenEventsAtTheSizeLimit) {
    EventBatch batch;
    // Each event is `"e","<4 digits>"` (10 bytes); entries after the first add a comma.
    for (int i = 0; i < 10; ++i) batch.add("\"e\"", "\"" + std::to_string(1000 + i) + "\"");
    // The limit given to take_scripts covers the whole script, frame included.
    const std::size_t frame = kHead.size() + kTail.size();
    // Room for three events: 3 x 10 + 2 commas.
    const auto scripts = batch.take_scripts(frame + 32);
    // Three events take 3 × 10 + 2 = 32 body bytes. A fourth would need 43, so ten events make
    // scripts of 3, 3, 3 and 1.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], script(R"("e","1000","e","1001","e","1002")"));
    EXPECT_EQ(scripts[1], script(R"("e","1003","e","1004","e","1005")"));
    EXPECT_EQ(scripts[2], script(R"("e","1006","e","1007","e","1008")"));
    EXPECT_EQ(scripts[3], script(R"("e","1009")"));
    // No script may pass the limit, as long as no single event is larger than it.
    for (const auto& s : scripts) EXPECT_LE(s.size(), frame + 32);

    // One byte less: two a script.
    for (int i = 0; i < 3; ++i) batch.add("\"e\"", "\"" + std::to_string(1000 + i) + "\"");
    // With 31 bytes, two events (21) fit but three (32) do not, so three events split into two
    // scripts.
    const auto smaller = batch.take_scripts(frame + 31);
    EXPECT_EQ(smaller, (std::vector<std::string>{script(R"("e","1000","e","1001")"), script(R"("e","1002")")}));
}

// An event over the limit still goes out whole, in a script of its own. The events around it keep
// their order, so `"a",1` and `"b",2` cannot share a script across it.
TEST(EventBatch, AnEventLargerThanTheLimitGoesAloneAndWhole) {
    EventBatch batch;
    const std::string big = "\"" + std::string(100, 'x') + "\"";
    batch.add("\"a\"", "1");
    batch.add("\"big\"", big);
    batch.add("\"b\"", "2");
    const auto scripts = batch.take_scripts(kHead.size() + kTail.size() + 20);
    EXPECT_EQ(scripts, (std::vector<std::string>{script(R"("a",1)"), script("\"big\"," + big), script(R"("b",2)")}));
}

TEST(EventBatch, TheJsonGoesInSingleQuotesWithItsQuotesBackslashesAndLineSeparatorsEscaped) {
    EventBatch batch;
    // The payload's JSON text: "it's \"q\" a\\b" then U+2028 and U+2029 as UTF-8, as JSON may carry them.
    batch.add("\"build-log\"", "\"it's \\\"q\\\" a\\\\b \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA0\"");
    // The JSON's `\"` becomes `\\"`, its `\\` becomes `\\\\` and `it's` becomes `it\'s`.
    EXPECT_EQ(batch.take_scripts(),
              std::vector<std::string>{
                  script("\"build-log\",\"it\\'s \\\\\"q\\\\\" a\\\\\\\\b \\u2028 \\u2029 \xE2\x80\xA0\"")});
}

TEST(EventBatch, AThreadWaitsWhileTheQueueIsFullUntilATake) {
    using namespace std::chrono_literals;
    // The batch is built with its byte limit and the longest time an add may wait.
    EventBatch batch(10, 10s);
    // Passing true asks add to wait while the queued bytes are over the limit. The first add finds
    // the queue empty and does not wait.
    EXPECT_TRUE(batch.add("\"e\"", "\"0123456789\"", true));  // 17 bytes: now over the limit
    std::atomic<bool> added{false};
    std::thread producer([&] {
        batch.add("\"e\"", "1", true);
        added = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(added) << "waits while more than 10 bytes are queued";
    // An add without the flag never waits, even over the limit, and queues behind the first event.
    EXPECT_FALSE(batch.add("\"main\"", "2"));  // without waiting (the main thread's way)
    // The waiting producer's event is not in this take: it only joins the queue once the take has
    // emptied it.
    EXPECT_EQ(batch.take_scripts(), std::vector<std::string>{script(R"("e","0123456789","main",2)")});
    producer.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(batch.take_scripts(), std::vector<std::string>{script(R"("e",1)")});
}

TEST(EventBatch, AWaitThatRunsOutLetsEveryoneThroughUntilTheNextTake) {
    using namespace std::chrono_literals;
    // With a one-byte limit, any queued event leaves the queue over the limit.
    EventBatch batch(1, 50ms);
    batch.add("\"a\"", "1", true);
    const auto began = std::chrono::steady_clock::now();
    batch.add("\"b\"", "2", true);  // waits 50 ms: nobody takes
    EXPECT_GE(std::chrono::steady_clock::now() - began, 50ms);
    const auto then = std::chrono::steady_clock::now();
    // After one wait has run out, adds pass at once until the next take, so five adds take far
    // less than a single wait.
    for (int i = 0; i < 5; ++i) batch.add("\"c\"", "3", true);  // no more waiting
    EXPECT_LT(std::chrono::steady_clock::now() - then, 40ms);
    EXPECT_EQ(batch.take_scripts().size(), 1u);
    batch.add("\"d\"", "4", true);
    const auto again = std::chrono::steady_clock::now();
    // `d` found the queue empty after the take and did not wait, but `e` finds `d` over the limit.
    batch.add("\"e\"", "5", true);  // after a take it waits again
    EXPECT_GE(std::chrono::steady_clock::now() - again, 50ms);
}

// close wakes a waiting add, and later adds with the flag no longer block. Their events are still
// queued and taken.
TEST(EventBatch, ClosingReleasesAWaitingThreadAndNobodyWaitsAfter) {
    using namespace std::chrono_literals;
    EventBatch batch(1, 10s);
    batch.add("\"a\"", "1", true);
    std::thread producer([&] { batch.add("\"b\"", "2", true); });
    std::this_thread::sleep_for(50ms);
    const auto began = std::chrono::steady_clock::now();
    batch.close();
    producer.join();
    batch.add("\"c\"", "3", true);
    // Five seconds is far below the 10 s wait, which shows the producer was released by close and
    // not by its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(batch.take_scripts(), std::vector<std::string>{script(R"("a",1,"b",2,"c",3)")});
}

TEST(EventBatch, EventsFromManyThreadsKeepEachThreadsOrder) {
    // The limit is small enough that the producers keep blocking until the main thread takes,
    // which exercises the waits under contention.
    EventBatch batch(4096);  // the threads wait for the takes now and then
    constexpr int kThreads = 4, kEach = 20000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&batch, &finished, t] {
            for (int i = 0; i < kEach; ++i) batch.add("\"t" + std::to_string(t) + "\"", std::to_string(i), true);
            finished += 1;
        });
    // Taken while the threads add: nothing is lost or doubled between takes.
    std::vector<std::string> scripts;
    // `last` is read before the take, so the final take runs after every add has finished and
    // collects whatever is left.
    for (bool last = false; !last;) {
        last = finished == kThreads;
        for (auto& s : batch.take_scripts(4096)) scripts.push_back(std::move(s));
    }
    for (auto& thread : threads) thread.join();
    // `next[t]` is the number expected next from thread t.
    std::vector<int> next(kThreads, 0);
    for (const auto& s : scripts) {
        ASSERT_EQ(s.rfind(kHead, 0), 0u);
        std::string body = s.substr(kHead.size(), s.size() - kHead.size() - kTail.size());
        for (std::size_t at = 0; at < body.size();) {
            // "tN",I
            const int t = body[at + 2] - '0';
            // The first comma ends the name; the next comma, or the end of the body, ends the
            // number.
            std::size_t comma = body.find(',', at);
            std::size_t end = body.find(',', comma + 1);
            if (end == std::string::npos) end = body.size();
            EXPECT_EQ(std::stoi(body.substr(comma + 1, end - comma - 1)), next[t]) << "thread " << t;
            next[t] += 1;
            at = end + 1;
        }
    }
    // Each thread's count must reach kEach, so nothing was lost or doubled across the concurrent
    // takes.
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

}  // namespace
}  // namespace qor::window
