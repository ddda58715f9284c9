/*
 * Exercises the sender and receiver halves that Channel::make returns as a pair. Values pushed by
 * one or several threads come out of next in each producer's order, and after the buffered ones
 * comes either an empty optional, for a plain finish, or a thrown error. The tests drop a half by
 * moving it into a local whose scope ends. The later tests follow the other direction: how a
 * consumer that leaves reaches the producer through push, consumerGone, onConsumerGone and the
 * stop token.
 */
#include "support/concurrency/Channel.hpp"

#include "support/concurrency/CancellableSleep.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Support::Channel;

namespace {

// Each value carries its origin, so the consumer can check the order per producer; how the values
// of different producers interleave is left open.
struct Tagged {
    int producer;
    int sequence;
};

} // namespace

TEST(Channel, DeliversEveryValueOfEachProducerInOrder) {
    struct Case {
        const char* name;
        int producers;
        int valuesEach;
    };
    const Case cases[] = {{"one producer", 1, 100'000}, {"four producers", 4, 25'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = Channel<Tagged>::make();
        // Counts the producers still pushing. With four of them it falls 4, 3, 2, 1, 0, and the
        // one that reaches 0 finishes the stream, after every push has returned. A finish by an
        // earlier one would have the pushes of the rest refused.
        std::atomic<int> running = c.producers;
        std::vector<std::jthread> producers;
        // p is copied into the thread because the loop goes on changing it; the rest is captured
        // by reference and outlives the threads, which join when the vector is destroyed.
        for (int p = 0; p < c.producers; ++p)
            producers.emplace_back([&, &sender = sender, p] {
                for (int i = 0; i < c.valuesEach; ++i)
                    if (!sender.push({p, i})) ADD_FAILURE() << "refused " << i;
                if (--running == 0) sender.finish();
            });

        // next[p] is the sequence number due from producer p. It starts at 0 and rises by one per
        // value, so a lost, repeated or swapped value fails at once.
        std::vector<int> next(c.producers, 0);
        int received = 0;
        while (auto value = receiver.next({})) {
            ASSERT_EQ(value->sequence, next[value->producer]) << "producer " << value->producer;
            ++next[value->producer];
            ++received;
        }
        EXPECT_EQ(received, c.producers * c.valuesEach);
    }
}

TEST(Channel, DeliversBufferedValuesBeforeTheEndOrTheError) {
    struct Case {
        const char* name;
        std::exception_ptr error;
    };
    const Case cases[] = {{"end", nullptr},
                          {"error", std::make_exception_ptr(std::runtime_error("stream reset"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = Channel<int>::make();
        sender.push(1);
        sender.push(2);
        // A null error selects the plain finish. In the error case the plain finish that follows
        // must not turn the error into a normal end.
        c.error ? sender.finish(c.error) : sender.finish();
        sender.finish(); // only the first finish counts
        EXPECT_FALSE(sender.push(3));

        EXPECT_EQ(receiver.next({}), 1);
        EXPECT_EQ(receiver.next({}), 2);
        for (int call = 0; call < 2; ++call) { // the end, and the error, stay put
            if (!c.error) {
                EXPECT_EQ(receiver.next({}), std::nullopt);
                continue;
            }
            try {
                receiver.next({});
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "stream reset");
            }
        }
    }
}

TEST(Channel, AProducerThatVanishesWithoutFinishingEndsTheStreamWithAnError) {
    auto [sender, receiver] = Channel<int>::make();
    {
        // The new owner is destroyed at the end of this block without a finish. The moved-from
        // sender outside must not count as a live producer, or the second next would wait forever.
        auto gone = std::move(sender);
        gone.push(7);
    }
    EXPECT_EQ(receiver.next({}), 7);
    try {
        receiver.next({});
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::broken_pipe);
    }
}

TEST(Channel, AStoppedWaitThrowsCancellationButBufferedValuesStillCome) {
    auto [sender, receiver] = Channel<int>::make();
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); }); // before or during the wait: the same outcome
    try {
        receiver.next(stop.get_token());
        ADD_FAILURE() << "no cancellation";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
    sender.push(5);
    // The token is already stopped here, yet 5 is delivered: a buffered value goes before the
    // stop.
    EXPECT_EQ(receiver.next(stop.get_token()), 5);
    EXPECT_FALSE(sender.consumerGone()); // a cancelled wait is not a dropped consumer
}

TEST(Channel, DroppingTheReceiverTellsTheProducerOnceOutsideTheLock) {
    enum class When { beforeDrop, afterDrop, afterFinish };
    struct Case {
        const char* name;
        When registered;
        int calls;
    };
    const Case cases[] = {{"registered before the drop", When::beforeDrop, 1},
                          {"registered after the drop runs at once", When::afterDrop, 1},
                          {"stream finished first", When::afterFinish, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = Channel<std::string>::make();
        int calls = 0;
        bool toldInside = false;
        // The callback reads the channel: were it run under the channel's lock, it would deadlock.
        auto callback = [&, &sender = sender] {
            ++calls;
            // True only if the channel already reports the consumer gone and refuses values by the
            // time the callback runs.
            toldInside = sender.consumerGone() && !sender.push("late");
        };
        sender.push("buffered");
        if (c.registered == When::afterFinish) sender.finish();
        if (c.registered != When::afterDrop) sender.onConsumerGone(callback);
        { auto dropped = std::move(receiver); }
        if (c.registered == When::afterDrop) sender.onConsumerGone(callback);

        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(toldInside, c.calls == 1);
        EXPECT_TRUE(sender.consumerGone());
        EXPECT_FALSE(sender.push("refused"));
        // The drop requests a stop only while the stream is open; after a finish the token stays
        // quiet, although consumerGone still turns true.
        EXPECT_EQ(sender.stopToken().stop_requested(), c.registered != When::afterFinish);
        sender.finish();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Channel, AProducerWaitingOnItsStopTokenEndsWhenTheConsumerLeaves) {
    auto [sender, receiver] = Channel<int>::make();
    std::atomic<int> pushed = 0;
    std::jthread producer([&sender = sender, &pushed] {
        // Pushes a burst, then blocks as a stream between events would, until the consumer leaves.
        while (pushed < 3 && sender.push(pushed))
            ++pushed;
        Support::sleepFor(std::chrono::hours(1), sender.stopToken());
        sender.finish();
    });
    // Receiving 0 shows that the producer has begun before the receiver is dropped. The drop may
    // cut the burst short through a refused push, or end the sleep through the token.
    EXPECT_EQ(receiver.next({}), 0);
    { auto dropped = std::move(receiver); }
    producer.join(); // would hang for an hour if the producer were not told
    EXPECT_TRUE(sender.consumerGone());
}
