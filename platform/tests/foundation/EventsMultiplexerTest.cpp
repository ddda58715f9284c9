/*
 * Feeds an EventsMultiplexer by hand through a channel and checks what its subscribers, its cursor
 * and its callback see. A test keeps the sending end, gives the receiving end to the multiplexer
 * along with route and a cursor callback, subscribes, and only then pushes, because a stream that
 * joins late hears nothing of earlier frames. Reading a stream to its end doubles as the wait for
 * the multiplexer's work, so most assertions need no sleeping or polling. That works only if the
 * upstream was finished or the multiplexer stopped first; otherwise the read blocks.
 */
#include "platform/foundation/EventsMultiplexer.hpp"

#include "support/testing/Eventually.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <system_error>
#include <thread>

namespace KeloAPIKit {
namespace EventsMultiplexerTests {

// A stand-in frame with the shapes the multiplexer tells apart: frames with an entity, frames
// with only a sequence number, and a frame with neither.
struct Frame {
    enum class Kind { hello, change, notification, resync, unavailable } kind;
    // The defaults here and on entity let the helpers below leave out trailing fields, so
    // unavailable() carries number 0 and an empty entity.
    std::int64_t seq = 0;
    std::string entity{};
    // Memberwise equality lets a test compare whole lists of received events with the ones it
    // sent.
    bool operator==(const Frame&) const = default;
};

// Tells the multiplexer the number and the entity of a frame. A notification has no entity of its
// own, so it gets a fixed name that a filter can list like any other.
EventsRoute route(const Frame& frame) {
    switch (frame.kind) {
    case Frame::Kind::change: return {frame.seq, frame.entity};
    case Frame::Kind::notification: return {frame.seq, "notification"};
    case Frame::Kind::hello:
    // Without an entity a frame passes every filter, even an empty one, while its number can still
    // move the cursor.
    case Frame::Kind::resync: return {frame.seq, std::nullopt};
    case Frame::Kind::unavailable: break;
    }
    // The default route serves a frame that has neither part: it reaches each subscriber and
    // leaves the cursor alone.
    return {};
}

using Multiplexer = EventsMultiplexer<Frame>;
using Event = SSEEvent<Frame>;
using Entities = std::optional<std::set<std::string>>;

Event change(std::int64_t seq, std::string entity) {
    return Event::of({Frame::Kind::change, seq, std::move(entity)});
}
Event notification(std::int64_t seq) {
    return Event::of({Frame::Kind::notification, seq});
}
Event hello(std::int64_t seq) {
    return Event::of({Frame::Kind::hello, seq});
}
Event resync(std::int64_t seq) {
    return Event::of({Frame::Kind::resync, seq});
}
Event unavailable() {
    return Event::of({Frame::Kind::unavailable});
}

// Blocks until the stream ends, so call it only once an end is certain. An upstream that finished
// with an error also shows up here as a plain end.
std::vector<Event> drain(Multiplexer::Stream& stream) {
    std::vector<Event> events;
    while (auto event = stream.next({})) events.push_back(*event);
    return events;
}

// True when the stream is still open and holds nothing: a stopped wait finds no value.
bool openAndEmpty(Multiplexer::Stream& stream) {
    std::stop_source stopped;
    stopped.request_stop();
    try {
        // Returning at all means that an event was waiting or that the stream had ended, and both
        // count as false. Only a wait cancelled by the stop requested above shows a stream that is
        // open and empty.
        stream.next(stopped.get_token());
        return false;
    } catch (const std::system_error& error) {
        return error.code() == std::errc::operation_canceled;
    }
}

// Holds both ends of one channel. The receiver is moved into the multiplexer, while the sender
// stays with the test to push, to finish and to ask whether the consumer is gone.
struct Upstream {
    Support::Channel<Event>::Sender sender;
    Multiplexer::Stream receiver;
    static Upstream make() {
        auto [sender, receiver] = Support::Channel<Event>::make();
        // Names from a structured binding are not moved on their own, so both ends are moved
        // explicitly.
        return {std::move(sender), std::move(receiver)};
    }
};

TEST(EventsMultiplexerTest, EachSubscriberGetsWhatItsFilterTakes) {
    auto upstream = Upstream::make();
    Multiplexer multiplexer(std::move(upstream.receiver), route, [](std::int64_t) {});
    const std::vector<Event> sent = {change(1, "doc"), notification(2), change(3, "task"), hello(4),
                                     resync(5),        unavailable(),   Event::resumed()};
    // An entities value of nullopt means no filter and takes everything, whereas an empty set
    // takes only what has no entity.
    struct Case {
        const char* name;
        Entities entities;
        std::vector<Event> expected;
    };
    // For "doc and folder" the changes to "doc" and "task" and the notification are tested against
    // the set: 1 stays, 2 and 3 drop out. The last four events carry no entity, so they appear in
    // every row.
    const std::vector<Case> cases = {
        {"no filter", std::nullopt, sent},
        {"doc and folder", std::set<std::string>{"doc", "folder"},
         {change(1, "doc"), hello(4), resync(5), unavailable(), Event::resumed()}},
        {"task", std::set<std::string>{"task"}, {change(3, "task"), hello(4), resync(5), unavailable(), Event::resumed()}},
        {"notification", std::set<std::string>{"notification"},
         {notification(2), hello(4), resync(5), unavailable(), Event::resumed()}},
        {"empty filter", std::set<std::string>{}, {hello(4), resync(5), unavailable(), Event::resumed()}},
    };
    std::vector<Multiplexer::Stream> streams;
    // Every stream joins before the first push, and in the order of the cases, so streams[i]
    // belongs to cases[i].
    for (const Case& c : cases) streams.push_back(multiplexer.subscribe(c.entities));
    for (const Event& event : sent) upstream.sender.push(event);
    // Ends all the streams, without which drain below would wait forever.
    upstream.sender.finish();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(drain(streams[i]), cases[i].expected);
    }
}

TEST(EventsMultiplexerTest, TheCursorOnlyMovesForwardAndReportsEachMove) {
    struct Case {
        const char* name;
        std::vector<Event> sent;
        std::vector<std::int64_t> reported;
        std::int64_t cursor;
    };
    // The cursor starts at 0 and follows only larger numbers. In the first row 5 is reported, 3
    // lies below it and is skipped, and 7 is reported. Frames numbered 0 or -4 do not exceed the
    // start, and a resync gets no exception: 2 after 9 leaves the cursor at 9.
    const Case cases[] = {
        {"5, 3, 7", {change(5, "doc"), notification(3), hello(7)}, {5, 7}, 7},
        {"first frame at 0", {hello(0)}, {}, 0},
        {"repeated frame", {change(4, "doc"), change(4, "doc")}, {4}, 4},
        {"resync below the cursor", {hello(9), resync(2)}, {9}, 9},
        {"resync ahead", {hello(2), resync(6)}, {2, 6}, 6},
        {"unavailable and resumed", {hello(3), unavailable(), Event::resumed()}, {3}, 3},
        {"negative numbers", {hello(-4)}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto upstream = Upstream::make();
        // The callback need not run on the test's thread, so the list it fills is guarded.
        std::mutex mutex;
        std::vector<std::int64_t> reported;
        std::optional<Multiplexer::Stream> stream;
        Multiplexer multiplexer(std::move(upstream.receiver), route, [&](std::int64_t cursor) {
            std::scoped_lock lock(mutex);
            reported.push_back(cursor);
        });
        stream = multiplexer.subscribe(std::nullopt);
        for (const Event& event : c.sent) upstream.sender.push(event);
        upstream.sender.finish();
        std::vector<Event> events;
        while (auto event = stream->next({})) events.push_back(*event);
        // Frames that do not move the cursor are still delivered, repeats included.
        EXPECT_EQ(events, c.sent);
        // Reading this straight after the stream ended relies on the cursor being moved and
        // reported before the end reaches the subscriber.
        EXPECT_EQ(multiplexer.currentCursor(), c.cursor);
        std::scoped_lock lock(mutex);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST(EventsMultiplexerTest, TheEndOfTheUpstreamEndsEveryStreamAndLaterOnesHearNothing) {
    auto upstream = Upstream::make();
    Multiplexer multiplexer(std::move(upstream.receiver), route, [](std::int64_t) {});
    auto first = multiplexer.subscribe(std::nullopt);
    auto second = multiplexer.subscribe(std::set<std::string>{"doc"});
    upstream.sender.push(change(1, "doc"));
    // The upstream breaks instead of finishing normally. The frame pushed before it must still
    // arrive, and the streams then end without passing the error on, or drain would throw.
    upstream.sender.finish(std::make_exception_ptr(std::runtime_error("the upstream broke")));
    EXPECT_EQ(drain(first), std::vector<Event>{change(1, "doc")});
    EXPECT_EQ(drain(second), std::vector<Event>{change(1, "doc")});
    EXPECT_EQ(multiplexer.subscriberCount(), 0u);

    // Subscribing after the end gives an open stream that is counted but silent, not one that has
    // already ended.
    auto late = multiplexer.subscribe(std::nullopt);
    EXPECT_TRUE(openAndEmpty(late));
    EXPECT_EQ(multiplexer.subscriberCount(), 1u);
}

// Destroying a stream is all it takes to unsubscribe; the count drops at once and the remaining
// subscriber goes on receiving.
TEST(EventsMultiplexerTest, ASubscriberThatLeavesLeavesTheTable) {
    auto upstream = Upstream::make();
    Multiplexer multiplexer(std::move(upstream.receiver), route, [](std::int64_t) {});
    auto staying = multiplexer.subscribe(std::nullopt);
    { auto leaving = multiplexer.subscribe(std::nullopt); }
    EXPECT_EQ(multiplexer.subscriberCount(), 1u);
    upstream.sender.push(hello(1));
    EXPECT_EQ(staying.next({}), hello(1));
}

TEST(EventsMultiplexerTest, StopLetsGoOfTheUpstreamAndEndsEveryStream) {
    auto upstream = Upstream::make();
    Multiplexer multiplexer(std::move(upstream.receiver), route, [](std::int64_t) {});
    auto stream = multiplexer.subscribe(std::nullopt);
    upstream.sender.push(hello(1));
    // Taking this frame before the stop leaves the buffer empty, so the drain below can expect
    // nothing.
    EXPECT_EQ(stream.next({}), hello(1));

    multiplexer.stop();
    // Checked without waiting, so stop must have given up the receiver by the time it returns.
    EXPECT_TRUE(upstream.sender.consumerGone());
    EXPECT_EQ(drain(stream), std::vector<Event>{});
    // A second stop must do no harm.
    multiplexer.stop();

    auto late = multiplexer.subscribe(std::nullopt);
    // With no consumer left, push reports false and the frame goes nowhere.
    EXPECT_FALSE(upstream.sender.push(hello(2)));
    EXPECT_TRUE(openAndEmpty(late));
}

TEST(EventsMultiplexerTest, ReleasingTheMultiplexerStopsItsReader) {
    auto upstream = Upstream::make();
    // Declared outside the block so that the stream outlives its multiplexer and can show that it
    // was ended.
    std::optional<Multiplexer::Stream> stream;
    {
        Multiplexer multiplexer(std::move(upstream.receiver), route, [](std::int64_t) {});
        stream = multiplexer.subscribe(std::nullopt);
    }
    EXPECT_TRUE(upstream.sender.consumerGone());
    EXPECT_EQ(drain(*stream), std::vector<Event>{});
}

TEST(EventsMultiplexerTest, TheCursorCallbackMayCallBackIntoTheMultiplexer) {
    auto upstream = Upstream::make();
    // An optional, so that the callback can refer to the multiplexer before it is constructed.
    // Nothing is pushed until emplace has returned, so the callback finds it filled.
    std::optional<Multiplexer> multiplexer;
    std::optional<Multiplexer::Stream> leaving;
    std::vector<std::pair<std::int64_t, std::size_t>> seen; // cursor and subscriber count, inside the callback
    multiplexer.emplace(std::move(upstream.receiver), route, [&](std::int64_t cursor) {
        seen.emplace_back(multiplexer->currentCursor(), multiplexer->subscriberCount());
        // Both this and the stop below enter the multiplexer again from its own callback, which
        // would deadlock if the callback ran under a non-recursive lock that they need.
        if (cursor == 1) leaving.reset(); // a subscriber leaves from within the callback
        if (cursor == 2) multiplexer->stop();
    });
    auto staying = multiplexer->subscribe(std::nullopt);
    leaving = multiplexer->subscribe(std::nullopt);
    upstream.sender.push(hello(1));
    upstream.sender.push(hello(2));
    upstream.sender.push(hello(3));
    // Frame 2 is missing because the callback runs before the frame is handed out, and the stop
    // inside it ends the stream first.
    EXPECT_EQ(drain(staying), std::vector<Event>{hello(1)}); // stopped from the callback at 2
    // The stream can end before the receiver is released, so this polls. It also keeps the
    // unguarded list from being read too early.
    EXPECT_TRUE(SupportTest::eventually([&] { return upstream.sender.consumerGone(); }));
    // At cursor 1 both subscribers are counted; at 2 one has left. Frame 3 comes after the stop
    // and is not reported.
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::size_t>>{{1, 2}, {2, 1}}));
}

TEST(EventsMultiplexerTest, HundredSubscribersGetAHundredThousandFramesWithoutLoss) {
    constexpr int subscribers = 100;
    constexpr std::int64_t frames = 100'000, chunk = 1'000;
    auto upstream = Upstream::make();
    std::atomic<std::int64_t> lastReported = 0;
    Multiplexer multiplexer(std::move(upstream.receiver), route, [&](std::int64_t cursor) { lastReported = cursor; });
    std::vector<Multiplexer::Stream> streams;
    for (int s = 0; s < subscribers; ++s) streams.push_back(multiplexer.subscribe(std::nullopt));

    // One reader takes each chunk from every stream in turn, so at most a chunk waits in each
    // buffer and the check does not measure a hundred threads waking one another.
    std::vector<std::int64_t> firstWrong(subscribers, 0);
    // The numbers run from 1 to 100,000 in 100 rounds of 1,000, so frames has to stay a multiple
    // of chunk.
    for (std::int64_t start = 1; start <= frames; start += chunk) {
        for (std::int64_t seq = start; seq < start + chunk; ++seq) upstream.sender.push(change(seq, "doc"));
        for (int s = 0; s < subscribers; ++s)
            for (std::int64_t seq = start; seq < start + chunk; ++seq) {
                const auto event = streams[s].next({});
                // Keeps only the first mismatch of each stream, with 0 meaning none, which works
                // because numbering starts at 1. An ended stream or an event without a frame
                // counts as a mismatch too.
                if (!firstWrong[s] && !(event && event->event && event->event->seq == seq)) firstWrong[s] = seq;
            }
    }
    upstream.sender.finish();
    for (int s = 0; s < subscribers; ++s) {
        EXPECT_EQ(firstWrong[s], 0) << "subscriber " << s;
        // An end right after the last expected frame shows that nothing was delivered twice.
        EXPECT_EQ(streams[s].next({}), std::nullopt) << "subscriber " << s;
    }
    EXPECT_EQ(multiplexer.currentCursor(), frames);
    EXPECT_EQ(lastReported, frames);
}

} // namespace EventsMultiplexerTests
} // namespace KeloAPIKit
