/*
 * Drives ManualExecutor by hand from the test's own thread: post and postAfter only queue work,
 * and runOne, runAll and advance run it, advance also moving a fake clock that starts at 0. A Log
 * wraps each piece of work to note its name and the clock's reading, so order and time compare as
 * strings such as "late@30". The last test checks which thread counts as the main one.
 */
#include "support/concurrency/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Support::ManualExecutor;
using namespace std::chrono_literals;

namespace {

/// What ran, with the fake clock's reading in milliseconds when it ran.
struct Log {
    ManualExecutor& executor;
    std::vector<std::string> entries;

    std::function<void()> record(std::string name, std::function<void()> then = nullptr) {
        // The closure keeps a pointer to this Log, which must outlive the queued work. The entry
        // is written before then runs, so a piece of work is logged ahead of what it posts.
        return [this, name, then] {
            const auto at =
                std::chrono::duration_cast<std::chrono::milliseconds>(executor.now().time_since_epoch());
            entries.push_back(name + "@" + std::to_string(at.count()));
            if (then) then();
        };
    }
    std::vector<std::string> take() { return std::exchange(entries, {}); }
};

} // namespace

TEST(ManualExecutor, RunsNothingUntilDrainedThenInPostingOrder) {
    ManualExecutor executor;
    Log log{executor, {}};
    // "c" is posted only when "a" runs; by then the join below has put "b" in the queue, hence a,
    // b, c.
    executor.post(log.record("a", [&] { executor.post(log.record("c")); }));
    std::thread([&] { executor.post(log.record("b")); }).join();
    EXPECT_TRUE(log.entries.empty());

    EXPECT_TRUE(executor.runOne());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a@0"}));
    EXPECT_EQ(executor.runAll(), 2u);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b@0", "c@0"}));
    EXPECT_FALSE(executor.runOne());
}

TEST(ManualExecutor, AdvanceRunsDueWorkInTimeOrderAtItsDueTime) {
    ManualExecutor executor;
    Log log{executor, {}};
    executor.postAfter(30ms, log.record("late"));
    executor.postAfter(10ms, log.record("first at 10", [&] {
        executor.post(log.record("posted by first"));
        executor.postAfter(5ms, log.record("chained at 15"));
    }));
    executor.postAfter(10ms, log.record("second at 10"));
    executor.post(log.record("ready"));
    struct Step {
        const char* name;
        std::chrono::milliseconds advance;
        std::vector<std::string> ran;
    };
    // The advances take the clock to 5, 10, 20, 29 and finally 1h + 29ms. Work sees its due time,
    // not the end of the advance: the third step goes from 10 to 20, but the chained work (10 + 5)
    // reads 15.
    const Step steps[] = {
        {"before anything is due", 5ms, {"ready@0"}},
        {"up to 10 exactly", 5ms, {"first at 10@10", "posted by first@10", "second at 10@10"}},
        {"past the chained work", 10ms, {"chained at 15@15"}},
        {"nothing due", 9ms, {}},
        {"the rest", 1h, {"late@30"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(executor.advance(step.advance), step.ran.size());
        EXPECT_EQ(log.take(), step.ran);
    }
    EXPECT_EQ(executor.now().time_since_epoch(), 1h + 29ms);
    EXPECT_EQ(executor.advance(0ms), 0u);
}

TEST(ManualExecutor, TheMainThreadIsTheOneThatMadeIt) {
    ManualExecutor executor;
    EXPECT_TRUE(executor.isMainThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = executor.isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
    executor.assertMain();
    EXPECT_DEATH(std::thread([&] { executor.assertMain(); }).join(), "must run on the main thread");
}
