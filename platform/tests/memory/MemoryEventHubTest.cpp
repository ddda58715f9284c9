/*
 * Checks the hub that numbers emitted frames from 1, keeps the newest 500 and passes them to
 * subscribers. A new subscriber is first queued a hello, then either the frames after its cursor
 * or a single resync when some of those are gone, and after that whatever is emitted live. Most
 * tests emit first and read afterwards, so they rely on each receiver queueing its own frames. The
 * last ones cover how a stream stops: dropped by its reader, ended by id, under concurrent load,
 * or with the hub itself.
 */
#include "platform/memory/MemoryEventHub.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace KeloAPIKit {
namespace MemoryEventHubTests {

// A stand-in for the stream's frames: a number (or none) and a word saying what it is.
struct Frame {
    // Empty for a frame outside the sequence, which catchUp must leave out.
    std::optional<std::int64_t> number;
    std::string what;
    std::optional<std::int64_t> seq() const { return number; }
};

using Hub = MemoryEventHub<Frame>;

// The hub picks the number and the maker builds the frame around it. An emit passes a new number,
// while a hello or resync gets the current one, so after seven emits the hello is also 7.
Hub::FrameMaker change() {
    return [](std::int64_t seq) { return Frame{seq, "change"}; };
}
Hub::FrameMaker hello() {
    return [](std::int64_t seq) { return Frame{seq, "hello"}; };
}
Hub::FrameMaker resync() {
    return [](std::int64_t seq) { return Frame{seq, "resync"}; };
}

// For n emits the ring holds the last 500 at most: 600 emits leave 101 to 600.
std::shared_ptr<Hub> hubAfter(int emits) {
    auto hub = Hub::create();
    for (int i = 0; i < emits; ++i) hub->emit(change());
    return hub;
}

std::vector<std::int64_t> numbers(const std::vector<Frame>& frames) {
    std::vector<std::int64_t> seqs;
    // An unnumbered frame becomes -999 instead of being skipped, so one that slips in fails the
    // comparison.
    for (const Frame& frame : frames) seqs.push_back(frame.number.value_or(-999));
    return seqs;
}

// Both ends are included.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> seqs;
    for (std::int64_t seq = first; seq <= last; ++seq) seqs.push_back(seq);
    return seqs;
}

// Everything a receiver holds now, as "what:seq" words.
std::vector<std::string> drain(Hub::Receiver& receiver, std::size_t count) {
    // A default stop token never requests a stop, so ask only for frames already queued, or for
    // more once the stream has been ended.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) {
        auto frame = receiver.next(std::stop_token{});
        // An empty result is an orderly end; a broken stream throws from next instead.
        if (!frame) break;
        words.push_back(frame->what + ":" + std::to_string(frame->number.value_or(-1)));
    }
    return words;
}

TEST(MemoryEventHubTest, NumbersFromOneAndKeepsTheNewestFiveHundred) {
    auto hub = Hub::create();
    EXPECT_EQ(hub->seq(), 0);
    EXPECT_EQ(hub->emit(change()).number, 1);
    EXPECT_EQ(hub->emit(change()).number, 2);

    hub = hubAfter(500);
    EXPECT_EQ(numbers(hub->frames()), range(1, 500));
    // Frame 501 pushes out frame 1, the oldest.
    hub->emit(change());
    EXPECT_EQ(numbers(hub->frames()), range(2, 501));
    EXPECT_EQ(hub->seq(), 501);
}

// The cursor since is the last number already seen, so a replay starts at since + 1.
struct CatchUpCase {
    int emitted;
    std::int64_t since;
    bool retention;
    std::vector<std::int64_t> replayed;
};

TEST(MemoryEventHubTest, CatchUpReplaysWhatTheRingStillHoldsAndOtherwiseAsksForAResync) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // Retention is exceeded when frame since + 1 is older than the oldest one held. After 600
    // emits the oldest is 101: cursor 100 needs 101 and gets it, cursor 99 needs 100 and does not.
    // A cursor ahead of the hub is owed nothing. The two extreme cursors catch arithmetic that
    // would overflow, such as adding 1 to the largest value.
    const std::vector<CatchUpCase> cases{
        {7, 4, false, {5, 6, 7}},
        {7, 7, false, {}},
        {7, 0, false, range(1, 7)},
        {7, -3, true, {}},
        {600, 50, true, {}},
        {600, 99, true, {}},
        {600, 100, false, range(101, 600)},
        {600, 599, false, {600}},
        {600, largest, false, {}},
        {600, smallest, true, {}},
        {0, 0, false, {}},
        {0, largest, false, {}},
        {0, -1, true, {}},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.emitted) + " emitted, since " + std::to_string(c.since));
        const auto owed = hubAfter(c.emitted)->catchUp(c.since);
        EXPECT_EQ(owed.retentionExceeded, c.retention);
        EXPECT_EQ(numbers(owed.frames), c.replayed);
    }
}

TEST(MemoryEventHubTest, AFrameWithoutANumberNeitherSetsTheOldestNorIsReplayed) {
    auto hub = hubAfter(2);
    hub->emit([](std::int64_t) { return Frame{std::nullopt, "unavailable"}; });
    EXPECT_EQ(numbers(hub->catchUp(0).frames), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(numbers(hub->catchUp(1).frames), (std::vector<std::int64_t>{2}));
    // Frame 0 would be needed and the oldest number is still 1, so the unnumbered frame has not
    // disturbed the limit.
    EXPECT_TRUE(hub->catchUp(-1).retentionExceeded);
}

TEST(MemoryEventHubTest, ASubscriberGetsHelloThenItsCatchUpThenLiveFrames) {
    auto hub = hubAfter(7);
    // Hello and frames 5 to 7 are queued during this call, so the later emit can only land behind
    // them.
    auto receiver = hub->subscribe(hello(), 4, resync());
    hub->emit(change());
    EXPECT_EQ(drain(receiver, 5),
              (std::vector<std::string>{"hello:7", "change:5", "change:6", "change:7", "change:8"}));

    // Without a cursor nothing is replayed, although the ring holds eight frames.
    auto fresh = hub->subscribe(hello(), std::nullopt, resync());
    hub->emit(change());
    EXPECT_EQ(drain(fresh, 2), (std::vector<std::string>{"hello:8", "change:9"}));
}

TEST(MemoryEventHubTest, ASubscriberTooFarBehindGetsOneResyncAndNothingReplayed) {
    auto hub = hubAfter(600);
    // Cursor 50 needs frame 51, but the ring starts at 101. The resync carries the current number,
    // 600, without using one up, so the next change is 601.
    auto receiver = hub->subscribe(hello(), 50, resync());
    hub->emit(change());
    EXPECT_EQ(drain(receiver, 3), (std::vector<std::string>{"hello:600", "resync:600", "change:601"}));
}

TEST(MemoryEventHubTest, ABroadcastReachesSubscribersButIsNeverStored) {
    auto hub = Hub::create();
    auto receiver = hub->subscribe(hello(), std::nullopt, resync());
    hub->broadcast(resync());
    EXPECT_EQ(drain(receiver, 2), (std::vector<std::string>{"hello:0", "resync:0"}));
    EXPECT_EQ(hub->seq(), 0);
    EXPECT_TRUE(hub->frames().empty());

    // Cursor 0 on an empty ring is up to date, so neither a resync nor the earlier broadcast is
    // queued.
    auto later = hub->subscribe(hello(), 0, resync());
    hub->emit(change());
    EXPECT_EQ(drain(later, 2), (std::vector<std::string>{"hello:0", "change:1"}));
}

TEST(MemoryEventHubTest, ADroppedSubscriberUnregistersItself) {
    auto hub = Hub::create();
    {
        // Both receivers live only in this block, and their destruction is what unregisters them.
        auto first = hub->subscribe(hello(), std::nullopt, resync());
        auto second = hub->subscribe(hello(), std::nullopt, resync());
        EXPECT_EQ(hub->subscriberCount(), 2u);
    }
    EXPECT_EQ(hub->subscriberCount(), 0u);
    hub->emit(change()); // nobody left to push to
    EXPECT_EQ(hub->seq(), 1);
}

TEST(MemoryEventHubTest, EndingASubscriberFinishesItsStreamAndAnUnknownIdChangesNothing) {
    auto hub = Hub::create();
    std::uint64_t id = 0;
    auto receiver = hub->subscribe(hello(), std::nullopt, resync(), &id);
    auto other = hub->subscribe(hello(), std::nullopt, resync());
    hub->end(id + 100);
    EXPECT_EQ(hub->subscriberCount(), 2u);
    hub->end(id);
    EXPECT_EQ(hub->subscriberCount(), 1u);
    hub->emit(change());
    // Ending keeps what was already queued: the hello is still read, then next returns empty and
    // drain stops short of three.
    EXPECT_EQ(drain(receiver, 3), (std::vector<std::string>{"hello:0"}));
    EXPECT_EQ(drain(other, 2), (std::vector<std::string>{"hello:0", "change:1"}));
}

TEST(MemoryEventHubTest, ConcurrentEmittersAndLeavingSubscribersKeepEveryStreamInOrder) {
    auto hub = Hub::create();
    auto steady = hub->subscribe(hello(), std::nullopt, resync());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread holds its own shared pointer to the hub.
        threads.emplace_back([hub] {
            for (int i = 0; i < 200; ++i) hub->emit(change());
        });
    }
    threads.emplace_back([hub] {
        for (int i = 0; i < 50; ++i) {
            // Cursor 0 may get a replay or a resync, depending on how far the emitters are. Only
            // the hello is certain, so just one frame is read before the receiver is dropped amid
            // the emits.
            auto passing = hub->subscribe(hello(), 0, resync());
            (void)passing.next(std::stop_token{});
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(SupportTest::eventually([&] { return hub->subscriberCount() == 1; }));

    // One hello plus 4 times 200 changes. The steady receiver must have kept them all, though the
    // ring holds only 500.
    const auto words = drain(steady, 801);
    ASSERT_EQ(words.size(), 801u);
    // The hello sits at index 0, so each index equals the number expected there; a gap, duplicate
    // or swap between threads would show.
    for (std::size_t i = 1; i < words.size(); ++i) ASSERT_EQ(words[i], "change:" + std::to_string(i));
    EXPECT_EQ(numbers(hub->frames()), range(301, 800));
}

TEST(MemoryEventHubTest, AReleasedHubEndsItsStreamsAsBroken) {
    auto hub = Hub::create();
    auto receiver = hub->subscribe(hello(), std::nullopt, resync());
    // This drops the last owner, which works only if a receiver does not keep the hub alive.
    hub.reset();
    // Read exactly one frame here, since a second next would throw inside drain.
    EXPECT_EQ(drain(receiver, 1), (std::vector<std::string>{"hello:0"}));
    EXPECT_THROW(receiver.next(std::stop_token{}), std::system_error);
}

} // namespace MemoryEventHubTests
} // namespace KeloAPIKit
