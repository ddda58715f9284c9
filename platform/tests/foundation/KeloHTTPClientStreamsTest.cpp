/*
 * Runs the HTTP client's long-lived calls, event streams and web sockets, against local fake
 * servers and checks both what goes out and what the caller gets back. The stream tests share one
 * path: a fixture stores a token pair, the fake server answers a route, and the server's request
 * log is then read to see which headers and how many attempts reached it. Failures surface as an
 * empty result or an ended sequence, not as an exception. The web-socket tests go first through a
 * transport that just records the request, then through a live connection to a peer.
 */
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/foundation/LiveWebSocketTransport.hpp"
#include "platform/testing/NextWithin.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "platform/testing/WebSocketPeer.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace KeloAPIKit {
namespace KeloHTTPClientStreamsTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::FakeStream;
using KeloAPIKitTest::nextWithin;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RecordedRequest;
using Names = std::vector<std::string>;

// Holds no origin. A test has to stamp one on a copy, or let the fixture do so, before a client
// for that server will send the token.
const KeloTokens storedPair{"access-1", "refresh-1", 1900000000};

// Writes the whole body in one piece and returns, which ends the answer. The body is moved into
// the closure because the stream runs later, after this function has returned.
FakeAnswer eventStream(std::string body) {
    return FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                      .stream = [body = std::move(body)](FakeStream& out) { out.write(body); }};
}

TEST(KeloHTTPClientStreamsTest, AnEventStreamCarriesOnlyTheClientsOwnAuthorization) {
    PlatformFixture platform;
    platform.server.answer("POST", "/api/agent/stream", eventStream("data: hi\n\n"));
    // The lower-case name shows that a caller's authorization is recognised whatever its case.
    // X-Trace must pass through, while Accept must be overwritten.
    const HTTPHeaders callers{{"authorization", "Bearer forged"}, {"X-Trace", "7"}, {"Accept", "text/plain"}};

    // The pass without a pair has to come first: both passes share one server, so log[0] is the
    // request without a token and log[1] the one with it.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "a pair is stored" : "no pair is stored");
        if (stored) platform.storeIssued(storedPair);
        auto answer = platform.client->openEventStream("POST", "/api/agent/stream", callers, R"({"q":1})");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->lines.next({}), "data: hi");
    }
    const auto log = platform.server.requests();
    ASSERT_EQ(log.size(), 2u);
    // The forged header is dropped even when there is no stored token to put in its place. The
    // body goes out without a Content-Type because the caller named none.
    EXPECT_EQ(log[0].headerNames(), (Names{"accept", "content-length", "host", "x-trace"}));
    EXPECT_EQ(log[1].headerNames(), (Names{"accept", "authorization", "content-length", "host", "x-trace"}));
    EXPECT_EQ(log[1].header("Authorization"), "Bearer access-1");
    for (const auto& request : log) {
        EXPECT_EQ(request.header("Accept"), "text/event-stream");
        EXPECT_EQ(request.body, R"({"q":1})");
    }
}

TEST(KeloHTTPClientStreamsTest, ARefusedTokenIsRefreshedOnceAndEveryFailureIsNoAnswer) {
    struct Case {
        const char* name;
        std::function<FakeAnswer(const RecordedRequest&)> stream;
        std::optional<FakeAnswer> refresh;
        bool answered;
        // Exact counts, so a superfluous retry fails a case just as a missing one does.
        std::size_t streamRequests, refreshes;
    };
    // The answer depends on the token alone: access-1 is refused, access-2 gets the stream. A case
    // can therefore succeed only if the repeat carries the refreshed token.
    const auto acceptsOnlyTheNewToken = [](const RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer access-2") return eventStream("data: ok\n\n");
        return FakeAnswer::error(401, "token_expired");
    };
    const auto newPair = FakeAnswer::json(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_at":1900000000})");
    // In the first case access-1 gets 401, the refresh yields access-2 and the repeat is accepted:
    // two stream requests, one refresh. A refused refresh leaves no token to repeat with, a second
    // 401 starts no second refresh, and a 500 starts none at all.
    const Case cases[] = {
        {"refreshed, then accepted", acceptsOnlyTheNewToken, newPair, true, 2, 1},
        {"refresh refused", acceptsOnlyTheNewToken, FakeAnswer::error(401, "invalid_refresh_token"), false, 1, 1},
        {"refused again after the refresh", [](const RecordedRequest&) { return FakeAnswer::error(401, "token_expired"); },
         newPair, false, 2, 1},
        {"another status", [](const RecordedRequest&) { return FakeAnswer::error(500, "boom"); }, std::nullopt, false, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the request counts at zero and restores the original
        // pair.
        PlatformFixture platform;
        platform.storeIssued(storedPair);
        platform.server.on("GET", "/api/events/stream", c.stream);
        if (c.refresh) platform.server.answer("POST", "/api/auth/refresh", *c.refresh);
        auto answer = platform.client->openEventStream("GET", "/api/events/stream", {}, std::nullopt);
        EXPECT_EQ(answer.has_value(), c.answered);
        if (answer) {
            EXPECT_EQ(answer->lines.next({}), "data: ok");
        }
        EXPECT_EQ(platform.server.count("GET", "/api/events/stream"), c.streamRequests);
        EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), c.refreshes);
    }

    // A connection that cannot be made must look to the caller like a refused one: an empty
    // result, with nothing thrown.
    PlatformFixture unreachable;
    unreachable.client = std::make_shared<KeloHTTPClient>(
        KeloEnvironment{*URL::parse("http://127.0.0.1:1"), *URL::parse("https://web.example.test")},
        unreachable.transport, nullptr, unreachable.store, unreachable.notifications);
    EXPECT_FALSE(unreachable.client->openEventStream("GET", "/api/events/stream", {}, std::nullopt));
}

TEST(KeloHTTPClientStreamsTest, FramesAreHandedOutRawUntilTheAnswerEnds) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    // The comment line vanishes and the two data lines join with a newline. The second frame has
    // no event name, so it becomes "message", and its broken JSON is passed on unparsed. The last
    // event has no closing blank line, so it is discarded when the answer ends.
    platform.server.answer("GET", "/api/agent/stream",
                           eventStream(": hi\nevent: delta\ndata: a\ndata: b\n\nid: 3\ndata: {not json}\n\nevent: tail\n"));
    auto frames = platform.client->frames("GET", "/api/agent/stream", {}, std::nullopt);
    EXPECT_EQ(nextWithin(frames), (SSEFrame{"delta", "a\nb"}));
    EXPECT_EQ(nextWithin(frames), (SSEFrame{"message", "{not json}"}));
    EXPECT_EQ(nextWithin(frames), std::nullopt);

    // A refused stream gives a sequence that ends at its first read, so a reader of frames cannot
    // tell it from an empty stream.
    platform.server.answer("GET", "/api/agent/stream", FakeAnswer::error(404, "not_found"));
    auto refused = platform.client->frames("GET", "/api/agent/stream", {}, std::nullopt);
    EXPECT_EQ(nextWithin(refused), std::nullopt);
}

// Remembers the requests it was asked to open and opens nothing.
class RecordingWebSocketTransport final : public WebSocketTransport {
public:
    // Returning null makes openWebSocket return null in each case, so the recorded requests are
    // what tells an attempted opening from none.
    std::shared_ptr<WebSocketConnection> connect(const HTTPRequest& request) override {
        std::scoped_lock lock(mutex_);
        requests_.push_back(request);
        return nullptr;
    }
    std::vector<HTTPRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
};

TEST(KeloHTTPClientStreamsTest, AWebSocketOpensOnlyWithAStoredTokenAndAWebSocketScheme) {
    struct Case {
        const char* name;
        std::string base;
        bool stored;
        std::optional<double> timeout;
        std::optional<std::string> url; // nullopt: nothing is opened
    };
    // The first base ends in a slash and the path begins with one, yet "/v1/" and "/api/ws" join
    // as "/v1/api/ws". The last two cases each lack one condition, the token or a usable scheme.
    const Case cases[] = {
        {"https becomes wss", "https://api.example.test/v1/", true, std::nullopt, "wss://api.example.test/v1/api/ws"},
        {"HTTP in capitals becomes ws", "HTTP://127.0.0.1:8080", true, 5, "ws://127.0.0.1:8080/api/ws"},
        {"no stored pair", "https://api.example.test", false, std::nullopt, std::nullopt},
        {"a scheme without a web-socket form", "ftp://api.example.test", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<MemoryCredentialStore>();
        KeloTokens issued = storedPair;
        // The origin has to match the client's base. Otherwise the token would be withheld, and
        // the ftp case would pass for the wrong reason.
        issued.origin = URL::parse(c.base)->origin();
        if (c.stored) store->save(issued);
        KeloHTTPClient client({*URL::parse(c.base), *URL::parse("https://web.example.test")},
                              std::make_shared<CurlTransport>(), nullptr, store,
                              std::make_shared<Support::NotificationCenter>());
        RecordingWebSocketTransport transport;
        EXPECT_EQ(client.openWebSocket("/api/ws", c.timeout, transport), nullptr);
        const auto requests = transport.requests();
        ASSERT_EQ(requests.size(), c.url ? 1u : 0u);
        if (!c.url) continue;
        EXPECT_EQ(requests[0].url.text(), *c.url);
        // Compares the full header list, so the token is the sole header the client adds itself.
        EXPECT_EQ(requests[0].headers, (HTTPHeaders{{"Authorization", "Bearer access-1"}}));
        EXPECT_EQ(requests[0].timeout, c.timeout);
    }
}

TEST(KeloHTTPClientStreamsTest, AWebSocketSpeaksToAnIndependentServer) {
    KeloAPIKitTest::WebSocketPeer peer;
    const URL base = *URL::parse("http://127.0.0.1:" + std::to_string(peer.port()));
    KeloTokens issued = storedPair;
    issued.origin = base.origin();
    auto store = std::make_shared<MemoryCredentialStore>(issued);
    KeloHTTPClient client({base, *URL::parse("https://web.example.test")},
                          std::make_shared<CurlTransport>(), nullptr, store, std::make_shared<Support::NotificationCenter>());
    LiveWebSocketTransport transport;
    // The http base has to become ws here too, this time proven by a real handshake.
    auto socket = client.openWebSocket("/api/ws/live", 30, transport);
    ASSERT_NE(socket, nullptr);
    socket->send("hello");
    EXPECT_EQ(socket->receive(), WebSocketMessage::text("hello"));
    socket->ping();
    // Closing twice must be harmless; the peer still has to report the closing code 1001, "going
    // away".
    socket->close();
    socket->close();

    const auto open = peer.awaitEvent("open");
    EXPECT_EQ(open["path"], "/api/ws/live");
    // The peer reports the header's values as an array, so this also rules out a duplicate
    // Authorization header.
    EXPECT_EQ(open["authorization"], nlohmann::json::array({"Bearer access-1"}));
    EXPECT_EQ(peer.awaitEvent("closed")["code"], 1001);
}

} // namespace KeloHTTPClientStreamsTests
} // namespace KeloAPIKit
