/*
 * Checks SingleFlight, which lets callers that arrive while an operation is running wait for that
 * run and share its result or exception. The tests start callers on their own threads, wait until
 * waiting() shows that they have joined, and only then open a gate that lets the operation end. A
 * stopped caller leaves alone, and a call after the flight has ended starts a new run.
 */
#include "support/concurrency/SingleFlight.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using Support::SingleFlight;
using SupportTest::eventually;

namespace {

/// An operation that counts its runs and holds each run open until the test opens the gate.
struct GatedOperation {
    std::atomic<int> runs = 0;
    std::promise<void> gate;
    // Initialised from gate, so it must stay declared after it. It is shared so that more than one
    // run could wait on the same opening.
    std::shared_future<void> opened = gate.get_future().share();

    std::function<int()> operation() {
        return [this] {
            const int run = ++runs;
            opened.wait();
            // The run's number is its result: callers that share the first run get 1, and a second
            // run would give 2.
            return run;
        };
    }
};

} // namespace

TEST(SingleFlight, OneHundredConcurrentCallersShareOneRun) {
    SingleFlight<int> flight;
    GatedOperation gated;
    std::vector<std::future<int>> results;
    for (int caller = 0; caller < 100; ++caller)
        results.push_back(std::async(std::launch::async, [&] { return flight.run(gated.operation(), {}); }));
    // The gate opens only after all 100 have joined; a caller arriving after the flight's end
    // would start a second run and get 2.
    ASSERT_TRUE(eventually([&] { return flight.waiting() == 100; }));

    gated.gate.set_value();
    for (auto& result : results)
        EXPECT_EQ(result.get(), 1);
    EXPECT_EQ(gated.runs, 1);
    EXPECT_EQ(flight.waiting(), 0u);
}

TEST(SingleFlight, ACancelledWaiterLeavesTheFlightRunningForTheOthers) {
    SingleFlight<int> flight;
    GatedOperation gated;
    std::stop_source firstStop;
    auto first =
        std::async(std::launch::async, [&] { return flight.run(gated.operation(), firstStop.get_token()); });
    // Makes sure the first caller is the one that started the flight before the second joins.
    ASSERT_TRUE(eventually([&] { return flight.waiting() == 1; }));
    auto second = std::async(std::launch::async, [&] { return flight.run(gated.operation(), {}); });
    ASSERT_TRUE(eventually([&] { return flight.waiting() == 2; }));

    firstStop.request_stop(); // the caller that started the flight leaves it
    try {
        first.get();
        ADD_FAILURE() << "no cancellation";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
    auto third = std::async(std::launch::async, [&] { return flight.run(gated.operation(), {}); });
    // The count fell to 1 when the first caller left, so 2 means the third has joined the flight
    // that is still held open.
    ASSERT_TRUE(eventually([&] { return flight.waiting() == 2; }));

    gated.gate.set_value();
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(third.get(), 1);
    EXPECT_EQ(gated.runs, 1);
}

TEST(SingleFlight, EveryWaiterGetsTheFlightsExceptionAndTheNextCallFliesAgain) {
    // A type known only to this test: catching it shows that the exception arrives with its own
    // type, not as a general error.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    SingleFlight<int> flight;
    std::promise<void> gate;
    std::atomic<int> runs = 0;
    auto failing = [&, opened = gate.get_future().share()]() -> int {
        ++runs;
        opened.wait();
        throw Refused("token refresh refused");
    };
    std::vector<std::future<int>> results;
    for (int caller = 0; caller < 10; ++caller)
        results.push_back(std::async(std::launch::async, [&] { return flight.run(failing, {}); }));
    ASSERT_TRUE(eventually([&] { return flight.waiting() == 10; }));
    gate.set_value();
    for (auto& result : results) {
        try {
            result.get();
            ADD_FAILURE() << "no exception";
        } catch (const Refused& error) {
            EXPECT_STREQ(error.what(), "token refresh refused");
        }
    }
    EXPECT_EQ(runs, 1);

    // A failed flight leaves nothing behind: this call runs its own operation.
    EXPECT_EQ(flight.run([] { return 42; }, {}), 42);
    SingleFlight<void> voidFlight;
    voidFlight.run([&] { ++runs; }, {});
    voidFlight.run([&] { ++runs; }, {});
    // One failed run plus two void runs: calls made one after the other do not share a flight.
    EXPECT_EQ(runs, 3);
}
