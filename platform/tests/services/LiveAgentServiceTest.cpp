/*
 * Runs LiveAgentService against a fake server and reads its event streams as short texts. A
 * question is posted with the stored bearer token, a refused token is refreshed and the question
 * repeated, and the frames of the answer become events until the closing frame. The tests cover
 * that path and the ways it breaks: refusals, answers cut short, a server that can't be reached, a
 * body that can't be encoded, and a caller who drops the stream early. Cases that count requests
 * in a loop build their own PlatformFixture, so earlier ones can't add to the numbers.
 */
#include "platform/services/LiveAgentService.hpp"
#include "platform/testing/AgentEventText.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/UnusedPort.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveAgentServiceTests {

using KeloAPIKitTest::allEventTexts;
using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::PlatformFixture;
using Texts = std::vector<std::string>;

constexpr const char* route = "/api/chat/ilko/agent";

// The conversation id contains a slash on purpose, so that a test can see how the body escapes it.
AgentRequestBody question() {
    AgentRequestBody body;
    body.messages.push_back({"user", "Which print is too loud?", std::nullopt});
    body.conversationId = "c/1";
    return body;
}

FakeAnswer events(std::string body) { return FakeAnswer{200, {{"Content-Type", "text/event-stream"}}, std::move(body)}; }

// Four events come out of these five frames: the line starting with a colon is a comment in the
// event stream format and yields nothing, and [DONE] becomes "done".
const std::string greeting = "data: {\"type\":\"conversation_id\",\"conversation_id\":\"c1\"}\n\n"
                             "data: {\"type\":\"delta\",\"text\":\"Hel\"}\n\n"
                             ": thinking\n\n"
                             "data: {\"type\":\"delta\",\"text\":\"lo\"}\n\n"
                             "data: [DONE]\n\n";

// The service is built from the platform's client and transport, so platform has to be declared
// first: members are initialised in the order of their declaration.
struct LiveAgentServiceTest : ::testing::Test {
    PlatformFixture platform;
    LiveAgentService agent{platform.client, platform.transport};

    // Reads the stream to its end before returning, so request counts taken afterwards belong to a
    // finished exchange.
    Texts ask() {
        AgentService::Events stream = agent.stream(question());
        return allEventTexts(stream);
    }
    std::size_t asked() const { return platform.server.count("POST", route); }
    std::size_t refreshes() const { return platform.server.count("POST", "/api/auth/refresh"); }
};

TEST_F(LiveAgentServiceTest, PostsTheBodyAndStreamsTheFramesToTheirEnd) {
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    // The extra delta follows [DONE] in the same body and must not appear: the closing frame ends
    // the stream, not the end of the bytes.
    platform.server.answer("POST", route, events(greeting + "data: {\"type\":\"delta\",\"text\":\"never\"}\n\n"));

    EXPECT_EQ(ask(), (Texts{"conversation c1", "delta Hel", "delta lo", "done"}));
    const auto requests = platform.server.requests();
    // One request in total, on any route, which also shows that an accepted token causes no
    // refresh.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, route);
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer access");
    EXPECT_EQ(requests[0].body, question().bodyText());
    // The slash in "c/1" is sent as \/, which JSON allows and reads as a plain slash.
    EXPECT_NE(requests[0].body.find(R"("conversation_id":"c\/1")"), std::string::npos) << requests[0].body;
}

TEST_F(LiveAgentServiceTest, ARefusedTokenIsRefreshedOnceAndTheRepeatCounts) {
    platform.storeIssued(KeloTokens{"stale", "refresh", 1900000000});
    platform.refreshGives("fresh", "refresh-2");
    // The answer depends on the token, so the events can arrive only if the repeated request
    // really carries the refreshed one.
    platform.server.on("POST", route, [](const auto& request) {
        if (request.header("Authorization") == "Bearer fresh") return events(greeting);
        return FakeAnswer::error(401, "token_expired");
    });

    EXPECT_EQ(ask(), (Texts{"conversation c1", "delta Hel", "delta lo", "done"}));
    const auto requests = platform.server.requests("POST", route);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer stale");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer fresh");
    // The repeat has to ask the same question, so its body must match the first one exactly.
    EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(LiveAgentServiceTest, RefusalsAreOneRejection) {
    struct Case {
        const char* name;
        std::optional<KeloTokens> stored;
        bool refreshWorks;
        FakeAnswer answer;
        Texts events;
        std::size_t requests, refreshRequests;
        bool bearer;
    };
    const KeloTokens pair{"access", "refresh", 1900000000};
    // Only a 401 leads to a refresh, and only when there is a stored pair to refresh with. A
    // second 401 after a successful refresh ends the matter: two requests and one refresh, not a
    // loop. Whatever the route, the caller sees a single rejection, with no "interrupted" after
    // it.
    const Case cases[] = {
        {"no pair: no bearer, and nothing to refresh with", std::nullopt, false, FakeAnswer::error(401, "unauthorized"),
         {"rejected auth expired"}, 1, 0, false},
        {"the refresh is refused", pair, false, FakeAnswer::error(401, "token_expired"), {"rejected auth expired"}, 1, 1,
         true},
        {"the repeat is refused again", pair, true, FakeAnswer::error(401, "token_expired"),
         {"rejected auth expired"}, 2, 1, true},
        {"a server error is not refreshed", pair, true, FakeAnswer::error(500, "boom"), {"rejected http 500"}, 1, 0,
         true},
        {"nor is a refusal of another kind", pair, true, FakeAnswer{403, {}, ""}, {"rejected http 403"}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture fresh;
        LiveAgentService service(fresh.client, fresh.transport);
        if (c.stored) fresh.storeIssued(*c.stored);
        // The refresh route is given an answer in the other cases too, so a count of 0 there means
        // that no refresh was attempted.
        if (c.refreshWorks) fresh.refreshGives("renewed", "refresh-2");
        else fresh.server.answer("POST", "/api/auth/refresh", FakeAnswer::error(401, "invalid_refresh_token"));
        fresh.server.answer("POST", route, c.answer);

        AgentService::Events stream = service.stream(question());
        EXPECT_EQ(allEventTexts(stream), c.events);
        EXPECT_EQ(fresh.server.count("POST", route), c.requests);
        EXPECT_EQ(fresh.server.count("POST", "/api/auth/refresh"), c.refreshRequests);
        EXPECT_EQ(fresh.server.requests("POST", route).at(0).header("Authorization").has_value(), c.bearer);
    }
}

TEST_F(LiveAgentServiceTest, AnAnswerCutShortIsInterrupted) {
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    const std::string twoDeltas = "data: {\"type\":\"delta\",\"text\":\"Hel\"}\n\ndata: {\"type\":\"delta\",\"text\":\"lo\"}\n\n";
    // The body ends in good order but without [DONE], and the missing closing frame alone makes
    // the answer interrupted.
    platform.server.answer("POST", route, events(twoDeltas));
    EXPECT_EQ(ask(), (Texts{"delta Hel", "delta lo", "interrupted"}));

    // The connection drops in the middle of the announced body.
    FakeAnswer dropped = events(twoDeltas + std::string(200, ' '));
    // The 200 blanks belong to the announced length, but the connection is cut right after the
    // second delta. Both deltas have therefore arrived whole while the client is still owed bytes,
    // which makes this a transport failure and not a normal end.
    dropped.dropAfter = twoDeltas.size();
    platform.server.answer("POST", route, dropped);
    const Texts cut = ask();
    ASSERT_EQ(cut.size(), 4u) << ::testing::PrintToString(cut);
    EXPECT_EQ(cut[0], "delta Hel");
    // Just the start is compared, because the rest is the transport's own wording for the failure.
    EXPECT_EQ(cut[2].rfind("rejected transport ", 0), 0u) << cut[2];
    EXPECT_EQ(cut[3], "interrupted");
}

TEST_F(LiveAgentServiceTest, ARequestThatCannotBeSentIsATransportRejection) {
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    // Nothing listens on the chosen port, so connecting fails before any request can be sent.
    const KeloEnvironment nowhere{*URL::parse("http://127.0.0.1:" + std::to_string(SupportTest::unusedPort())),
                                  platform.environment().webOrigin};
    auto client = std::make_shared<KeloHTTPClient>(nowhere, platform.transport, nullptr, platform.store,
                                                   platform.notifications);
    // The service is a temporary that is gone when this statement ends, so the stream has to keep
    // alive whatever it needs while it is read below.
    AgentService::Events stream = LiveAgentService(client, platform.transport).stream(question());
    const Texts texts = allEventTexts(stream);
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    // Either text is accepted, since a failed connection may be reported as being offline or as a
    // server out of reach.
    EXPECT_TRUE(texts[0] == "rejected transport You're offline." ||
                texts[0] == "rejected transport Connection failed: the server could not be reached")
        << texts[0];
    EXPECT_EQ(texts[1], "interrupted");
}

TEST_F(LiveAgentServiceTest, ABodyThatCannotBeWrittenIsRefusedUnsent) {
    AgentRequestBody broken = question();
    // These two bytes aren't valid UTF-8, so the question can't be written as JSON text. The
    // rejection comes without a request and, unlike a failed connection, without a following
    // "interrupted".
    broken.messages[0].content = "\xFF\xFE";
    AgentService::Events stream = agent.stream(broken);
    EXPECT_EQ(allEventTexts(stream), (Texts{"rejected transport the request body did not encode"}));
    EXPECT_EQ(asked(), 0u);
}

TEST_F(LiveAgentServiceTest, DroppingTheStreamClosesTheConnectionSilently) {
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    std::atomic<bool> clientGone{false};
    FakeAnswer endless = events("");
    // A failed write is how the server notices that the client has hung up, so it keeps writing
    // comment frames, which produce no events. The flag is set only after such a failure; if the
    // pause is cut off, the handler returns without claiming that the client left.
    endless.stream = [&](KeloAPIKitTest::FakeStream& out) {
        if (!out.write("data: {\"type\":\"delta\",\"text\":\"Hel\"}\n\n")) return;
        // Heartbeats until the client hangs up (or the server stops).
        while (out.write(": still here\n\n"))
            if (!out.pause(std::chrono::milliseconds(20))) return;
        clientGone = true;
        // Wakes the waitFor at the end of the test so that it looks at the flag again.
        platform.server.notify();
    };
    platform.server.answer("POST", route, endless);

    AgentService::Events stream = agent.stream(question());
    // Waiting for the first event makes sure the connection is open and streaming before the
    // stream is dropped.
    EXPECT_EQ(KeloAPIKitTest::eventText(*KeloAPIKitTest::nextWithin(stream)), "delta Hel");
    { AgentService::Events dropped = std::move(stream); }
    // The stream was moved into a scope of its own and destroyed there, so from here on the
    // hang-up can be seen only from the server's side.
    EXPECT_TRUE(platform.server.waitFor([&](const auto&) { return clientGone.load(); }, std::chrono::seconds(20)));
}

TEST_F(LiveAgentServiceTest, DroppingTheStreamBeforeAnAnswerEndsItsThreadQuietly) {
    struct Case {
        const char* name;
        const char* held; ///< the route whose answer waits until the stream is gone
    };
    // The drop is tried at both points where the request may be waiting: for the answer itself,
    // and for the refresh that follows a refused token.
    const Case cases[] = {{"while the answer is awaited", route},
                          {"while the refused token is refreshed", "/api/auth/refresh"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture fresh;
        fresh.storeIssued(KeloTokens{"stale", "refresh", 1900000000});
        std::atomic<bool> released{false};
        const auto answers = [&](const std::string& path, FakeAnswer answer) {
            // Whether this route is held is worked out now and stored by value, because path is a
            // reference that doesn't outlive the call, while the handler runs later.
            fresh.server.on("POST", path, [&released, &fresh, held = path == c.held, answer](const auto&) {
                if (held)
                    fresh.server.waitFor([&](const auto&) { return released.load(); }, SupportTest::generousDeadline);
                return answer;
            });
        };
        // When the refresh is the held route, the question has to be refused first, or no refresh
        // would ever start. The comparison goes through string_view to compare the text and not
        // the pointers.
        answers(route, c.held == std::string_view(route) ? events(greeting) : FakeAnswer::error(401, "token_expired"));
        answers("/api/auth/refresh", FakeAnswer::error(401, "invalid_refresh_token"));
        auto client = std::make_shared<KeloHTTPClient>(fresh.environment(), fresh.transport, nullptr, fresh.store,
                                                       fresh.notifications);
        // The test gives up its own hold by moving the client into the service, so the weak
        // pointer expires once the service and the work it started have let go.
        const std::weak_ptr<KeloHTTPClient> inUse = client;
        {
            AgentService::Events stream = LiveAgentService(std::move(client), fresh.transport).stream(question());
            // The stream must not be dropped until the held request has reached the server,
            // otherwise the case would test a request that had not yet begun waiting.
            ASSERT_TRUE(fresh.server.waitForCount("POST", c.held, 1, SupportTest::generousDeadline));
        }
        // The flag is set before the notification, so a handler that wakes up finds it true and
        // sends its answer to a stream that is already gone.
        released = true;
        fresh.server.notify();
        // The request's thread ends by itself and lets go of the client: nothing escaped it.
        EXPECT_TRUE(SupportTest::eventually([&] { return inUse.expired(); }));
        // The question was asked once in both cases: the refused refresh leads to no repeat.
        EXPECT_EQ(fresh.server.count("POST", route), 1u);
    }
}

} // namespace LiveAgentServiceTests
} // namespace KeloAPIKit
