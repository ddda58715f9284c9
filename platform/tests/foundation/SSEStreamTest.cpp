/*
 * Runs the reconnecting loop of SSEStream against scripted connections, with no network and, in
 * most tests, no real waiting. Harness wires a ScriptedConnections and a RecordingSleeper into the
 * Parts of a stream; the loop asks for a token, connects, decodes frames to Note events and sleeps
 * before the next attempt. Tests then compare the delivered events, the presented tokens and the
 * recorded waits. Most tests run the loop on their own thread, so it must end by itself: by giving
 * up, or by the sleeper throwing at a chosen wait.
 */
#include "platform/foundation/SSEStream.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace KeloAPIKit {
namespace SSEStreamTests {

// The event type of these tests: frames named "note" carry one; every other frame is skipped.
struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
};

using Event = SSEEvent<Note>;

Event note(std::string text) {
    return Event::of(Note{std::move(text)});
}

// What one connection attempt gets.
struct Answer {
    // When set, connect throws it and the other fields are ignored.
    std::optional<KeloError> thrown{};
    int status = 200;
    std::vector<std::string> lines{};
    // finish ends the lines normally, fail ends them with an offline error, and holdOpen leaves
    // the reader waiting for more after the last line.
    enum class End { finish, fail, holdOpen } end = End::finish;
};

Answer refusedWith(int status) {
    return Answer{.status = status};
}

Answer throwing() {
    return Answer{.thrown = KeloError::offline()};
}

Answer serving(std::vector<std::string> lines, Answer::End end = Answer::End::finish) {
    return Answer{.lines = std::move(lines), .end = end};
}

// A transport of scripted answers, one per attempt in order; once they run out every attempt
// throws. Remembers the token each attempt presented.
class ScriptedConnections {
public:
    explicit ScriptedConnections(std::vector<Answer> answers) : answers_(std::move(answers)) {}

    // The lock is needed because some tests run the loop on another thread while the test thread
    // asks for the tokens or the held connections.
    SSEConnection connect(const std::optional<std::string>& token, std::stop_token) {
        std::scoped_lock lock(mutex_);
        // Recorded before anything can throw, so the number of tokens is the number of attempts,
        // failed ones included.
        tokens_.push_back(token);
        if (next_ == answers_.size()) throw KeloError::offline();
        const Answer& answer = answers_[next_++];
        if (answer.thrown) throw *answer.thrown;
        auto [sender, receiver] = Support::Channel<std::string>::make();
        for (const auto& line : answer.lines) sender.push(line);
        if (answer.end == Answer::End::finish) sender.finish();
        else if (answer.end == Answer::End::fail) sender.finish(std::make_exception_ptr(KeloError::offline()));
        else held_.push_back(std::move(sender));
        return SSEConnection{answer.status, std::move(receiver)};
    }

    std::vector<std::optional<std::string>> tokens() const {
        std::scoped_lock lock(mutex_);
        return tokens_;
    }

    /// True once the reader let go of every connection held open.
    bool heldConnectionsClosed() const {
        // Also true when nothing was ever held, so it means something only after a holdOpen answer
        // was served.
        std::scoped_lock lock(mutex_);
        return std::all_of(held_.begin(), held_.end(), [](const auto& sender) { return sender.consumerGone(); });
    }

private:
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    std::vector<std::optional<std::string>> tokens_;
    std::vector<Support::Channel<std::string>::Sender> held_;
};

// Records every wait without waiting; the wait numbered `throwAt` (from 1) throws, which ends
// the loop.
class RecordingSleeper {
public:
    explicit RecordingSleeper(std::size_t throwAt) : throwAt_(throwAt) {}

    void sleep(double seconds, std::stop_token) {
        std::scoped_lock lock(mutex_);
        // Stored before the throw, so the wait that ends the loop is in the list too: with throwAt
        // 2 the list holds two waits.
        waits_.push_back(seconds);
        if (waits_.size() == throwAt_) throw Support::Cancelled();
    }

    std::vector<double> waits() const {
        std::scoped_lock lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::size_t throwAt_;
    std::vector<double> waits_;
};

struct Harness {
    std::shared_ptr<ScriptedConnections> connections;
    std::shared_ptr<RecordingSleeper> sleeper;
    std::vector<std::optional<std::string>> refreshAnswers; // one per refresh, in order
    std::shared_ptr<std::atomic<int>> refreshes = std::make_shared<std::atomic<int>>(0);

    Harness(std::vector<Answer> answers, std::size_t throwAt)
        : connections(std::make_shared<ScriptedConnections>(std::move(answers))),
          sleeper(std::make_shared<RecordingSleeper>(throwAt)) {}

    // The callbacks hold shared pointers and copies, not the harness itself, so a stream built
    // from them doesn't depend on the harness staying alive.
    SSEStream<Note>::Parts parts(std::optional<int> limit = std::nullopt, std::optional<Note> giveUp = std::nullopt) const {
        SSEStream<Note>::Parts parts;
        parts.connect = [c = connections](const std::optional<std::string>& token, std::stop_token stop) {
            return c->connect(token, stop);
        };
        parts.accessToken = [] { return std::optional<std::string>("stored"); };
        // The answers are copied at this point, so a test must fill refreshAnswers before it calls
        // parts. Once they run out, a refresh returns nullopt, which counts as refused.
        parts.refreshAccessToken = [answers = refreshAnswers, count = refreshes](std::stop_token) {
            const auto index = static_cast<std::size_t>((*count)++);
            return index < answers.size() ? answers[index] : std::nullopt;
        };
        parts.sleeper = [s = sleeper](double seconds, std::stop_token stop) { s->sleep(seconds, stop); };
        parts.coldFailureLimit = limit;
        parts.giveUpEvent = std::move(giveUp);
        parts.decode = [](const SSEFrame& frame) -> std::optional<Note> {
            if (frame.event != "note") return std::nullopt;
            return Note{frame.data};
        };
        return parts;
    }
};

// Runs the loop on this thread to its own end and returns everything it delivered.
std::vector<Event> runToEnd(const SSEStream<Note>& stream) {
    auto [sink, events] = Support::Channel<Event>::make();
    stream.run(sink);
    std::vector<Event> delivered;
    while (auto event = events.next({})) delivered.push_back(*event);
    return delivered;
}

TEST(SSEStreamTest, FailuresFromAColdStartBackOffUpToThirtySeconds) {
    // A limit without a give-up event changes nothing: the loop retries until the sleeper throws.
    Harness harness({}, 8);
    EXPECT_EQ(runToEnd(SSEStream<Note>(harness.parts(3))), std::vector<Event>{});
    // The wait doubles from 1 s; the sixth would be 32 s and is cut to 30.
    EXPECT_EQ(harness.sleeper->waits(), (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(harness.connections->tokens().size(), 8u);
}

TEST(SSEStreamTest, ThreeColdFailuresOfAnyKindGiveUpOnce) {
    // An accepted answer whose frames all decode to nothing is a cold failure as well.
    Harness harness({throwing(), refusedWith(500), serving({": hi", "event: other", "data: {}", ""})}, 100);
    EXPECT_EQ(runToEnd(SSEStream<Note>(harness.parts(3, Note{"unavailable"}))),
              std::vector<Event>{note("unavailable")});
    // The third failure gives up at once, so three attempts have only two waits between them, and
    // the sleeper's own end at wait 100 is never reached.
    EXPECT_EQ(harness.sleeper->waits(), (std::vector<double>{1, 2}));
    EXPECT_EQ(harness.connections->tokens().size(), 3u);
}

TEST(SSEStreamTest, AStreamThatWorkedOnceNeverGivesUpAndSaysWhenItResumed) {
    // Attempt 1 delivers a note, attempts 2 to 5 fail, attempt 6 delivers two and then breaks, and
    // attempts 7 and 8 find the script used up. The four failures in a row are more than the limit
    // of 3, yet no give-up event is expected because a note had arrived before.
    Harness harness({serving({"event: note", "data: a", ""}), throwing(), refusedWith(503), throwing(), throwing(),
                     serving({"event: note", "data: b", "", "event: note", "data: c", ""}, Answer::End::fail)},
                    8);
    EXPECT_EQ(runToEnd(SSEStream<Note>(harness.parts(3, Note{"unavailable"}))),
              (std::vector<Event>{note("a"), Event::resumed(), note("b"), note("c")}));
    // 1 s after the drop, then the back-off grows again; 1 s after the second drop.
    EXPECT_EQ(harness.sleeper->waits(), (std::vector<double>{1, 2, 4, 8, 16, 1, 2, 4}));
}

TEST(SSEStreamTest, OnlyLaterConnectionsBeginWithResumed) {
    // The first connection is accepted but delivers nothing; that is enough for the second to open
    // with resumed.
    Harness harness({serving({}), serving({"event: note", "data: a", ""})}, 2);
    EXPECT_EQ(runToEnd(SSEStream<Note>(harness.parts())), (std::vector<Event>{Event::resumed(), note("a")}));
}

TEST(SSEStreamTest, EachRefusedTokenIsRefreshedOnceAndARefusedRefreshIsAFailedAttempt) {
    // Attempts 1 and 2 are joined by a refresh and need no wait. Attempt 3 fails when its refresh
    // is refused, and attempts 4 and 5 count as one failure, so five connections give three waits.
    // Only one connection is accepted, hence no resumed.
    Harness harness({refusedWith(401), serving({"event: note", "data: a", ""}), // refreshed, accepted
                     refusedWith(401),                                         // refresh refused
                     refusedWith(401), refusedWith(401)},                      // refreshed, refused again
                    3);
    harness.refreshAnswers = {"fresh-1", std::nullopt, "fresh-2"};
    EXPECT_EQ(runToEnd(SSEStream<Note>(harness.parts())), std::vector<Event>{note("a")});
    EXPECT_EQ(*harness.refreshes, 3);
    EXPECT_EQ(harness.connections->tokens(),
              (std::vector<std::optional<std::string>>{"stored", "fresh-1", "stored", "stored", "fresh-2"}));
    EXPECT_EQ(harness.sleeper->waits(), (std::vector<double>{1, 2, 4}));
}

TEST(SSEStreamTest, ALinePastTheLimitDropsTheConnectionAsAFailedAttempt) {
    // The data line is 6 + 20 = 26 bytes against a limit of 16, and the connection is held open,
    // so nothing but the limit can end the reading.
    Harness harness({serving({"event: note", "data: " + std::string(20, 'x')}, Answer::End::holdOpen),
                     serving({"event: note", "data: ok", ""})},
                    2);
    auto parts = harness.parts(3, Note{"unavailable"});
    parts.lineLimit = 16;
    EXPECT_EQ(runToEnd(SSEStream<Note>(parts)), (std::vector<Event>{Event::resumed(), note("ok")}));
    EXPECT_TRUE(harness.connections->heldConnectionsClosed());
    // The second wait is back at 1 s because a note arrived in between.
    EXPECT_EQ(harness.sleeper->waits(), (std::vector<double>{1, 1}));
}

TEST(SSEStreamTest, TheConsumerLeavingDuringAWaitEndsTheLoopQuietly) {
    Harness harness({}, 100);
    auto parts = harness.parts(3, Note{"unavailable"});
    std::atomic<int> waiting = 0;
    parts.sleeper = [&waiting](double seconds, std::stop_token stop) {
        ++waiting;
        SSEStream<Note>::defaultSleeper(seconds * 1000, stop); // far longer than any test
    };
    const SSEStream<Note> stream(parts);
    auto [sink, events] = Support::Channel<Event>::make();
    std::jthread loop([&stream, sink = std::move(sink)]() mutable { stream.run(sink); });
    // The consumer must not leave before the loop is inside its wait, or another path would be
    // tested.
    ASSERT_TRUE(SupportTest::eventually([&] { return waiting == 1; }));
    { auto leaving = std::move(events); }
    loop.join(); // returns only because the wait ended with the consumer
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(harness.connections->tokens().size(), 1u);
}

TEST(SSEStreamTest, TheConsumerLeavingWhileReadingClosesTheConnection) {
    Harness harness({serving({"event: note", "data: first", ""}, Answer::End::holdOpen)}, 100);
    // The stream is a temporary that is gone after this line; the loop behind the returned channel
    // must work without it.
    auto events = SSEStream<Note>(harness.parts()).events();
    EXPECT_EQ(events.next({}), note("first"));
    EXPECT_FALSE(harness.connections->heldConnectionsClosed());
    { auto leaving = std::move(events); }
    EXPECT_TRUE(SupportTest::eventually([&] { return harness.connections->heldConnectionsClosed(); }));
    EXPECT_EQ(harness.connections->tokens().size(), 1u);
}

TEST(SSEStreamTest, TheDefaultSleeperThrowsWhenStoppedAndWaitsOtherwise) {
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(SSEStream<Note>::defaultSleeper(30, stopped.get_token()), Support::Cancelled);
    // A default stop token can't be stopped, so this wait runs its full millisecond.
    EXPECT_NO_THROW(SSEStream<Note>::defaultSleeper(0.001, {}));
}

} // namespace SSEStreamTests
} // namespace KeloAPIKit
