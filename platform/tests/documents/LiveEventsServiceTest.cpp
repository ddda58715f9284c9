/*
 * Runs the live event stream against a fake server over real connections, from the bytes on the
 * wire to the typed events a consumer receives. The helpers come in pairs, one making the JSON the
 * server writes and one the event expected from it. Tests that need retries take the stream's
 * parts, replace the sleeper and build the stream themselves, so no test sits through real pauses.
 * Between them they cover the request and its token, skipped frames, resuming from a cursor, a
 * token refresh, giving up, and closing when the consumer leaves.
 */
#include "platform/documents/EventsFrameRoute.hpp"
#include "platform/documents/LiveEventsService.hpp"
#include "platform/testing/CommandOutput.hpp"
#include "platform/testing/NextWithin.hpp"
#include "platform/testing/PlatformFixture.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace KeloAPIKit {
namespace LiveEventsServiceTests {

using namespace std::chrono_literals;
using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::FakeStream;
using KeloAPIKitTest::nextWithin;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RecordedRequest;
using Event = EventsService::Event;

// An upper limit for the wait on the server noticing a closed connection. It is generous so that a
// slow machine doesn't fail the test.
constexpr auto eventually = 30s;
// Stored before a connection is made, its first member must come back in the request as "Bearer
// access-1".
const KeloTokens storedPair{"access-1", "refresh-1", 1900000000};

// Builds one event in the server-sent events format. The blank line at the end is what completes
// it: without it a reader would go on collecting lines. The data must be a single line, since a
// line break inside would start a new field.
std::string sse(const std::string& event, const std::string& data) {
    return "event: " + event + "\ndata: " + data + "\n\n";
}

// The event expected from changeData() with the same arguments. Both fix the kind to "updated", so
// a change to one needs the same change in the other.
Event change(std::int64_t seq, std::string entity, std::string id) {
    return Event::of(EventsFrame{EventsChange{.seq = seq, .kind = "updated", .entity = std::move(entity), .id = std::move(id)}});
}
// The texts are put in without JSON escaping, so the entity and id must not contain quotes or
// backslashes.
std::string changeData(std::int64_t seq, const std::string& entity, const std::string& id) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"kind":"updated","entity":")" + entity + R"(","id":")" + id + R"("})";
}

// The counterpart of helloData(). The workspace is always "ws-a", also in the tests that ask for
// "ws a", so it doesn't mirror the request.
Event hello(std::int64_t seq) {
    return Event::of(EventsFrame{EventsHello{.seq = seq, .workspace = "ws-a"}});
}
std::string helloData(std::int64_t seq) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"workspace":"ws-a"})";
}

const Event unavailable = Event::of(EventsFrame{EventsUnavailable{}});

// Writes `body`, then keeps the answer open with comments until the client goes; tells the
// server when it saw the client go.
FakeAnswer eventStream(std::string body, std::shared_ptr<std::atomic<bool>> clientGone = nullptr,
                       KeloAPIKitTest::FakePlatformServer* server = nullptr) {
    // The lambda owns its copy of the body and shares the flag, because it runs when a connection
    // comes in, after this function has returned. The server is a bare pointer and has to outlive
    // the answer.
    return FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                      .stream = [body = std::move(body), clientGone, server](FakeStream& out) {
                          // A failed write means the client has already gone. This early return
                          // leaves the flag unset, so the flag reports only a client that received
                          // the whole body first.
                          if (!out.write(body)) return;
                          // Lines starting with a colon are comments that readers ignore, so they
                          // add no events. Writing them is how the server finds out that the other
                          // side has closed.
                          while (out.write(": keep-alive\n") && out.pause(20ms)) {
                          }
                          // The flag is set before the server is notified. The other way round, a
                          // waiting test could wake, still see false and go back to waiting.
                          if (clientGone) *clientGone = true;
                          if (server) server->notify();
                      }};
}

// Records every wait and returns at once, so a test of the retries never sleeps.
struct RecordingSleeper {
    // Guards the list, because the stream may record a wait on its own thread while the test
    // reads.
    std::mutex mutex;
    std::vector<double> waits;

    // The returned function holds a pointer to this object, so the recorder must be declared
    // before the stream that uses it and thus be destroyed after it.
    std::function<void(double, std::stop_token)> function() {
        return [this](double seconds, std::stop_token) {
            std::scoped_lock lock(mutex);
            waits.push_back(seconds);
        };
    }
    std::vector<double> recorded() {
        // Copies the list under the lock, so the caller can compare it while more waits may still
        // be recorded.
        std::scoped_lock lock(mutex);
        return waits;
    }
};

// Reads until nextWithin() yields nothing, so it suits a stream that ends by itself, not one the
// server holds open.
std::vector<Event> drain(EventsService::Stream& stream) {
    std::vector<Event> events;
    while (auto event = nextWithin(stream)) events.push_back(*event);
    return events;
}

TEST(LiveEventsServiceTest, DeliversTheServersFramesInOrderAndSkipsWhatDoesNotParse) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    // Seven pieces go out but three events are expected. The leading comment, the change that has
    // a seq and nothing else, and the unknown "tick" are dropped without ending the stream. The
    // last change is split over two data lines, which the format joins with a line break, and that
    // is harmless between two JSON members.
    platform.server.answer("GET", "/api/events/stream",
                           eventStream(": hello\n" + sse("hello", helloData(4)) + sse("change", R"({"seq":5})") +
                                       sse("tick", "{}") + sse("change", changeData(5, "doc", "d-1")) +
                                       "event: change\ndata: {\"seq\":6,\"kind\":\"updated\",\n"
                                       "data: \"entity\":\"folder\",\"id\":\"f-1\"}\n\n"));
    const LiveEventsService service(platform.client, platform.transport);
    // The cursor is passed as a function because it is asked for at connection time. An empty
    // result here means the request has no since item.
    auto stream = service.stream("ws-a", [] { return std::optional<std::int64_t>(); }, "mini", "linux");

    EXPECT_EQ(nextWithin(stream), hello(4));
    EXPECT_EQ(nextWithin(stream), change(5, "doc", "d-1"));
    EXPECT_EQ(nextWithin(stream), change(6, "folder", "f-1"));

    const auto log = platform.server.requests("GET", "/api/events/stream");
    // Stops the test unless there is exactly one request, since the checks below index into the
    // log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/api/events/stream?workspace=ws-a&device=mini&platform=linux");
    EXPECT_EQ(log[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer access-1");
}

TEST(LiveEventsServiceTest, EachConnectionAsksForTheCursorAndTheTokenAgain) {
    struct Case {
        const char* name;
        std::optional<KeloTokens> stored;
        // Empty and 0 are different: an empty cursor is left out of the target, while 0 is sent as
        // since=0, as the last row shows.
        std::optional<std::int64_t> since;
        std::optional<std::string> device, platform;
        std::string target;
        std::optional<std::string> authorization;
    };
    // The items keep the order workspace, since, device, platform, and a missing one is skipped
    // without a gap. With no tokens stored, the request goes out without an Authorization header
    // instead of failing.
    const Case cases[] = {
        {"nothing stored, nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "/api/events/stream?workspace=ws%20a", std::nullopt},
        {"a cursor and a device", storedPair, 42, "Mac mini", std::nullopt,
         "/api/events/stream?workspace=ws%20a&since=42&device=Mac%20mini", "Bearer access-1"},
        {"a platform without a device", storedPair, 0, std::nullopt, "linux",
         "/api/events/stream?workspace=ws%20a&since=0&platform=linux", "Bearer access-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture platform;
        if (c.stored) platform.storeIssued(*c.stored);
        platform.server.answer("GET", "/api/events/stream", eventStream(sse("hello", helloData(1))));
        // The service is a temporary that is gone after this statement, while the stream is read
        // afterwards. The stream must therefore hold what it needs and not refer back to the
        // service.
        auto stream = LiveEventsService(platform.client, platform.transport)
                          .stream("ws a", [since = c.since] { return since; }, c.device, c.platform);
        EXPECT_EQ(nextWithin(stream), hello(1));
        const auto log = platform.server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].target, c.target);
        EXPECT_EQ(log[0].header("Authorization"), c.authorization);
    }
}

TEST(LiveEventsServiceTest, ADroppedConnectionResumesFromTheCursorTheMultiplexerKept) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    // Counted in the server's handler and therefore atomic. The number decides which of the two
    // answers a connection gets.
    std::atomic<int> connections = 0;
    platform.server.on("GET", "/api/events/stream", [&](const RecordedRequest&) {
        // The first answer announces its whole length and is cut off after two frames.
        if (++connections == 1) {
            // The change with seq 7 is part of the announced length but lies behind the cut. It
            // must not be delivered, and the cursor has to stay at 6.
            const std::string body = sse("hello", helloData(5)) + sse("change", changeData(6, "doc", "d-1"));
            return FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                              .body = body + sse("change", changeData(7, "doc", "lost")),
                              .dropAfter = body.size()};
        }
        return eventStream(sse("change", changeData(8, "doc", "d-2")));
    });

    // Links the two ends: the multiplexer's callback writes it, and the stream's cursor function
    // reads it before connecting. 0 stands for nothing received yet. It is declared before both
    // users so that it outlives them.
    std::atomic<std::int64_t> storedCursor = 0;
    RecordingSleeper sleeper;
    const LiveEventsService service(platform.client, platform.transport);
    // Takes the parts rather than a finished stream, since the sleeper has to be replaced before
    // the stream is built.
    auto parts = service.streamParts(
        "ws-a",
        [&]() -> std::optional<std::int64_t> {
            // Gives no cursor while the value is 0, which is why the first target below has no
            // since item.
            if (const std::int64_t cursor = storedCursor) return cursor;
            return std::nullopt;
        },
        std::nullopt, std::nullopt);
    // The pause after the drop lasts until the multiplexer has taken every frame read so far,
    // as the real second of waiting does, so the next connection sees the latest cursor.
    parts.sleeper = [&, record = sleeper.function()](double seconds, std::stop_token stop) {
        record(seconds, stop);
        // 6 is the seq of the last whole frame before the cut. Without this wait, the second
        // connection could ask for an older cursor or none, and the check for since=6 would fail
        // from time to time.
        SupportTest::eventually([&] { return storedCursor == 6; });
    };
    WorkspaceEventsMultiplexer multiplexer(SSEStream<EventsFrame>(std::move(parts)).events(), eventsFrameRoute,
                                           [&](std::int64_t cursor) { storedCursor = cursor; });
    // Subscribes to documents only, yet the hello and the resumed event are expected as well: they
    // concern the connection and not one entity.
    auto docs = multiplexer.subscribe(std::set<std::string>{"doc"});

    EXPECT_EQ(nextWithin(docs), hello(5));
    EXPECT_EQ(nextWithin(docs), change(6, "doc", "d-1"));
    // The resumed event comes between the last change of the old connection and the first of the
    // new one, so a consumer can see where events may have been missed.
    EXPECT_EQ(nextWithin(docs), Event::resumed());
    EXPECT_EQ(nextWithin(docs), change(8, "doc", "d-2"));
    EXPECT_EQ(multiplexer.currentCursor(), 8);

    const auto log = platform.server.requests("GET", "/api/events/stream");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/events/stream?workspace=ws-a");
    // The reconnect asks for what follows 6, the last frame received, not for what follows the
    // lost 7.
    EXPECT_EQ(log[1].target, "/api/events/stream?workspace=ws-a&since=6");
    // One drop causes one pause of one second.
    EXPECT_EQ(sleeper.recorded(), std::vector<double>{1});
}

TEST(LiveEventsServiceTest, ARefusedTokenIsRefreshedOnceThroughTheClient) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    platform.refreshGives("access-2", "refresh-2");
    // Refuses any token but the new one, so the stream can open only after a refresh that gave
    // access-2.
    platform.server.on("GET", "/api/events/stream", [](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer access-2") return FakeAnswer::error(401, "token_expired");
        return eventStream(sse("hello", helloData(1)));
    });
    auto stream = LiveEventsService(platform.client, platform.transport).stream("ws-a", nullptr, std::nullopt, std::nullopt);

    EXPECT_EQ(nextWithin(stream), hello(1));
    const auto log = platform.server.requests();
    // Three requests in this order: the refused stream, the refresh, and the stream again with the
    // new token. A fourth would mean a second refresh or a needless retry.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(log[1].target, "/api/auth/refresh");
    // The refresh must not carry the access token that was just refused.
    EXPECT_EQ(log[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[2].header("Authorization"), "Bearer access-2");
    // The new token is also saved in the store, so later requests start with it and need no
    // refresh of their own.
    EXPECT_EQ(platform.store->load()->accessToken, "access-2");
}

TEST(LiveEventsServiceTest, APlatformThatNeverAnswersGivesUnavailableAfterThreeAttempts) {
    PlatformFixture platform;
    platform.server.answer("GET", "/api/events/stream", FakeAnswer::error(503, "unavailable"));
    RecordingSleeper sleeper;
    auto parts = LiveEventsService(platform.client, platform.transport).streamParts("ws-a", nullptr, std::nullopt, std::nullopt);
    // Replaces the real pauses, which would add up to three seconds, and keeps their lengths for
    // the check below.
    parts.sleeper = sleeper.function();
    auto stream = SSEStream<EventsFrame>(std::move(parts)).events();

    // Exactly one event, and then the stream ends. The single attempts that failed aren't reported
    // to the consumer.
    EXPECT_EQ(drain(stream), std::vector<Event>{unavailable});
    EXPECT_EQ(platform.server.count("GET", "/api/events/stream"), 3u);
    // Three attempts have two pauses between them, 1 and then 2 seconds. There is none after the
    // last attempt, as nothing follows it.
    EXPECT_EQ(sleeper.recorded(), (std::vector<double>{1, 2}));
}

TEST(LiveEventsServiceTest, TheConsumerLeavingClosesTheConnection) {
    PlatformFixture platform;
    // Shared with the server's answer, which may still be writing when the test moves on, so
    // neither side can be left with a dangling flag.
    auto clientGone = std::make_shared<std::atomic<bool>>(false);
    platform.server.answer("GET", "/api/events/stream",
                           eventStream(sse("hello", helloData(1)), clientGone, &platform.server));
    {
        // Lives in its own block, because its destruction at the closing brace is the act under
        // test.
        auto stream = LiveEventsService(platform.client, platform.transport).stream("ws-a", nullptr, std::nullopt, std::nullopt);
        EXPECT_EQ(nextWithin(stream), hello(1));
        // Shows that the connection was still open while the stream was held, so the later true is
        // due to the consumer leaving.
        EXPECT_FALSE(*clientGone);
    }
    // The server needs a moment to see the closed connection, so the test waits for the flag. The
    // notify() in eventStream() is what prompts a fresh look at it.
    EXPECT_TRUE(platform.server.waitFor([&](const auto&) { return clientGone->load(); }, eventually));
    // A consumer that leaves must not be taken for a dropped connection, which would lead to a
    // second request.
    EXPECT_EQ(platform.server.count("GET", "/api/events/stream"), 1u);
}

TEST(LiveEventsServiceTest, CurlReadsTheSameBytesTheServiceTurnsIntoFrames) {
    // CR LF line ends, a comment, a field without a space, id and retry lines, and the body
    // written seven bytes at a time: curl -N shows the exact bytes on the wire.
    PlatformFixture platform;
    // Mixes both styles of line end in one body: the comment and the change use CR LF, the other
    // events LF alone. The id and retry lines belong to the change event and must not disturb its
    // data.
    const std::string body = ": comment\r\n" + sse("hello", helloData(3)) + "event: change\r\ndata:" +
                             changeData(4, "task", "t-1") + "\r\nid: 9\r\nretry: 10\r\n\r\n" +
                             sse("notification", R"({"seq":5,"kind":"mention"})") + sse("resync", R"({"reason":"gap"})");
    platform.server.answer("GET", "/api/events/stream",
                           FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                                      .stream = [body](FakeStream& out) {
                                          // Pieces of seven bytes split field names, JSON and even
                                          // line ends, so the reader has to put lines together
                                          // across reads. substr() shortens the last piece to what
                                          // is left. The answer ends after the body, which lets
                                          // curl finish by itself.
                                          for (std::size_t at = 0; at < body.size(); at += 7)
                                              if (!out.write(std::string_view(body).substr(at, 7))) return;
                                      }});

    // The address holds ? and &, which a shell would interpret, so it is passed as one quoted
    // word.
    const auto wire = KeloAPIKitTest::commandOutput(
        "curl -sS -N -H 'Accept: text/event-stream' " +
        KeloAPIKitTest::shellWord(platform.server.baseURL() + "/api/events/stream?workspace=ws-a"));
    ASSERT_TRUE(wire);
    EXPECT_EQ(*wire, body);

    auto stream = LiveEventsService(platform.client, platform.transport).stream("ws-a", nullptr, std::nullopt, std::nullopt);
    // The resync data has no seq, and the expected frame holds 0 for it: a missing seq is filled
    // in there and doesn't make the frame unreadable.
    const std::vector<Event> expected{
        hello(3), change(4, "task", "t-1"),
        Event::of(EventsFrame{EventsNotification{.seq = 5, .kind = "mention"}}),
        Event::of(EventsFrame{EventsResync{.reason = "gap", .seq = 0}})};
    std::vector<Event> delivered;
    // Takes as many events as are expected and then stops, so the test makes no claim about what
    // the stream does once the server has closed the answer.
    for (std::size_t i = 0; i < expected.size(); ++i) delivered.push_back(*nextWithin(stream));
    EXPECT_EQ(delivered, expected);
}

} // namespace LiveEventsServiceTests
} // namespace KeloAPIKit
