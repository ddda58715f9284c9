/*
 * Exercises GRPCChannel over real local sockets: calls that share one HTTP/2 connection,
 * deadlines, stops, reconnects and the cap on answer size. GrpcPeer serves the tests that need a
 * full gRPC server, H2TestServer those that must decide when an answer leaves. Stream ids tell
 * whether a connection was kept: they start at 1 and grow by 2, so 3 after one earlier call means
 * the same connection and 1 means a new one. Where calls overlap, the tests wait until the server
 * has seen a request before the next step, so the outcome does not depend on thread timing.
 */
#include "PTSLKit/testing/GrpcPeer.hpp"
#include "PTSLKit/testing/H2TestServer.hpp"

#include "PTSLKit/grpc/GRPCChannel.hpp"
#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/wire/ProtoReader.hpp"
#include "PTSLKit/wire/ProtoWriter.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

using namespace PTSLKit;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A framed request envelope written with the wire coder alone: command id and JSON body.
Bytes framedRequest(std::uint64_t command, const std::string& body) {
    ProtoWriter header;
    header.writeVarintField(2, command);
    header.writeVarintField(3, 5);
    ProtoWriter request;
    // The header goes in as length-delimited field 1 and the JSON as field 2, the layout of a
    // request envelope. No session id is written.
    request.writeBytes(1, header.bytes());
    request.writeString(2, body);
    return GRPCFrame::encode(request.bytes());
}

// The JSON body of the one reply message.
std::string replyBody(const GRPCChannel::Answer& answer) {
    const auto messages = GRPCFrame::decode(answer.body);
    EXPECT_EQ(messages.size(), 1u);
    // The count above is only an EXPECT, so an empty list gets here and must not be indexed.
    if (messages.empty()) return {};
    ProtoReader reader(messages[0]);
    while (auto field = reader.nextField())
        if (field->number == 2) return field->string();
    return {};
}

GRPCFrame::HeaderList headersFor(int port) {
    return GRPCFrame::requestHeaders("127.0.0.1:" + std::to_string(port), GRPCFrame::unaryPath);
}

// Field 2 with a length of 2 and the text {}, which is a response envelope without a header.
const Bytes answerMessage{0x12, 0x02, '{', '}'};

// A server that answers every call with `answerMessage`, the first `held` of them only once
// the test releases it: until then, the call that drives the connection is known.
H2TestServer holdingTheFirst(int held) {
    // The count sits behind a shared_ptr so that copies of the handler share it, and is atomic in
    // case requests are handled on several threads.
    return H2TestServer([held, arrived = std::make_shared<std::atomic<int>>(0)](const H2TestServer::Request&) {
        H2TestServer::Script script;
        // The old value is compared: with held at 1 the first request sees 0 and waits, the second
        // sees 1 and is answered at once.
        if ((*arrived)++ < held) script.push_back(H2TestServer::Step::untilReleased());
        for (auto& step : H2TestServer::unaryAnswer(answerMessage))
            script.push_back(step);
        return script;
    });
}

// One call on `server` that must be answered; any failure is the test's, not the thread's.
void expectAnswered(GRPCChannel& channel, const H2TestServer& server, std::stop_token stop = {}) {
    // An exception leaving a thread's function would end the whole test program through
    // std::terminate, so it is turned into a failure here.
    try {
        const auto answer = channel.exchange(headersFor(server.port()), framedRequest(3, "{}"), 60s, stop);
        EXPECT_EQ(answer.status, (GRPCFrame::Status{0, ""}));
        EXPECT_EQ(answer.body, GRPCFrame::encode(answerMessage));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

} // namespace

TEST(GRPCChannel, HundredCallsShareOneConnectionOnOddStreams) {
    GrpcPeer peer;
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", peer.port()});
    std::set<std::string> peers;
    for (int i = 0; i < 100; ++i) {
        const auto answer =
            channel.exchange(headersFor(peer.port()), framedRequest(3, "{\"n\":" + std::to_string(i) + "}"),
                             10s, std::stop_token{});
        // Client streams have odd numbers in HTTP/2, so the hundredth call runs on stream 199.
        ASSERT_EQ(answer.streamId, 1 + 2 * i);
        EXPECT_EQ(answer.httpStatus, 200);
        ASSERT_TRUE(answer.status);
        EXPECT_EQ(answer.status->code, 0);
        const auto body = replyBody(answer);
        // The peer returns the request inside a JSON string, so its quotes arrive escaped. The
        // closing brace is part of the search, or 1 would also match 10.
        EXPECT_NE(body.find("{\\\"n\\\":" + std::to_string(i) + "}"), std::string::npos) << body;
        const auto at = body.find("\"peer\": \"");
        ASSERT_NE(at, std::string::npos);
        // The search text is 9 characters long, so the next quote after it ends the address.
        peers.insert(body.substr(at, body.find('"', at + 9) - at));
    }
    EXPECT_EQ(channel.connectCount(), 1u);
    EXPECT_EQ(peers.size(), 1u) << "the server saw more than one client address";
}

TEST(GRPCChannel, TrailersOnlyErrorCarriesTheDecodedMessage) {
    GrpcPeer peer;
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", peer.port()});
    const auto answer = channel.exchange(
        headersFor(peer.port()), framedRequest(3, R"({"fail":"no session: caf\u00e9 100%"})"), 10s, {});
    EXPECT_EQ(answer.httpStatus, 200);
    EXPECT_TRUE(answer.body.empty());
    ASSERT_TRUE(answer.status);
    // The message crosses the wire percent-encoded in the trailers. The é must come back as its
    // two UTF-8 bytes and the bare % unharmed.
    EXPECT_EQ(*answer.status, (GRPCFrame::Status{5, "no session: caf\xC3\xA9 100%"}));
}

TEST(GRPCChannel, SilentStreamEndsAtTheDeadlineAndTheConnectionStays) {
    GrpcPeer peer;
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", peer.port()});
    const auto start = std::chrono::steady_clock::now();
    const GRPCError error = grpcErrorOf(
        [&] { channel.exchange(headersFor(peer.port()), framedRequest(3, R"({"sleep":60})"), 300ms, {}); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, GRPCError::connection("call timed out"));
    EXPECT_GE(took, 300ms);
    // The limit lies far above 300 ms, for slow machines, but well below the 60 s the peer sleeps.
    EXPECT_LT(took, 30s) << "waited for the answer";
    const auto next = channel.exchange(headersFor(peer.port()), framedRequest(3, "{}"), 10s, {});
    // Giving up a call ends its stream and not the connection, so the next call gets stream 3.
    EXPECT_EQ(next.streamId, 3);
    EXPECT_EQ(channel.connectCount(), 1u);
}

TEST(GRPCChannel, StopEndsAWaitingCall) {
    GrpcPeer peer;
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", peer.port()});
    // grpcio answers after a minute: a stop once the call is under way ends it all the same.
    stoppedOnce([&] { return SupportTest::eventually([&] { return channel.isConnected(); }); },
        [&](std::stop_token stop) {
            // The limit of an hour rules out the deadline as the reason the call ends.
            channel.exchange(headersFor(peer.port()), framedRequest(3, R"({"sleep":60})"), 3600s, stop);
        });
    EXPECT_EQ(channel.exchange(headersFor(peer.port()), framedRequest(3, "{}"), 10s, {}).streamId, 3);
}

TEST(GRPCChannel, OverlappingCallsShareTheConnection) {
    // The first call is answered only after the quick ones: it drives the connection the whole
    // time, and they ride along.
    H2TestServer server = holdingTheFirst(1);
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", server.port()});
    std::atomic<int> answered = 0;
    // Declared after the server, the channel and the counter it uses, so it is joined before they
    // are destroyed, even if the test leaves early.
    std::jthread slow([&] {
        expectAnswered(channel, server);
        ++answered;
    });
    // The slow request must arrive first, because the server holds back whichever request comes
    // first.
    EXPECT_TRUE(server.awaitRequests(1));
    {
        // Leaving this block joins the quick threads, so the count below is complete while the
        // slow call is still held.
        std::vector<std::jthread> quick;
        for (int i = 0; i < 3; ++i)
            quick.emplace_back([&] {
                expectAnswered(channel, server);
                ++answered;
            });
    }
    EXPECT_EQ(answered, 3) << "a quick call waited for the slow one";
    server.release();
    slow.join();
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(channel.connectCount(), 1u);
    EXPECT_EQ(server.connections(), 1);
}

TEST(GRPCChannel, IdleConnectionClosedByTheServerIsReplaced) {
    GrpcPeer peer({"--idle-ms", "300"});
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", peer.port()});
    channel.exchange(headersFor(peer.port()), framedRequest(3, "{}"), 10s, {});
    EXPECT_TRUE(channel.isConnected());
    // Waits for the channel itself to notice the close, so the next call starts without a
    // connection.
    ASSERT_TRUE(SupportTest::eventually([&] { return !channel.isConnected(); }));
    const auto answer = channel.exchange(headersFor(peer.port()), framedRequest(3, "{}"), 10s, {});
    // Stream numbers start again on the new connection.
    EXPECT_EQ(answer.streamId, 1);
    const auto connects = channel.connectCount();
    EXPECT_EQ(connects, 2u);
}

TEST(GRPCChannel, NothingListeningFailsWithinTheConnectLimit) {
    const int port = GrpcPeer::unusedPort();
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", port});
    const auto start = std::chrono::steady_clock::now();
    const GRPCError error =
        grpcErrorOf([&] { channel.exchange(headersFor(port), framedRequest(3, "{}"), 10s, {}); });
    // Shorter than the call's own 10 s, which shows that connecting has a limit of its own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(error.kind(), GRPCError::Kind::connection);
    EXPECT_EQ(error.description(),
              "cannot reach Pro Tools: 127.0.0.1:" + std::to_string(port) + " — Connection refused");
    // Failed attempts are not counted.
    EXPECT_EQ(channel.connectCount(), 0u);
}

TEST(GRPCChannel, StopEndsACallThatRidesOnAnotherCallsDriving) {
    // Neither call is answered before the rider has stopped, so the rider cannot have ended
    // with the driver's answer.
    H2TestServer server = holdingTheFirst(2);
    // Both calls are held, and the third, at the end of the test, is answered at once.
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", server.port()});
    std::jthread driver([&] { expectAnswered(channel, server); });
    EXPECT_TRUE(server.awaitRequests(1));
    // The stop comes after the server has seen the second request, so the rider is waiting for its
    // answer by then.
    stoppedOnce([&] { return server.awaitRequests(2); },
                [&](std::stop_token stop) {
                    channel.exchange(headersFor(server.port()), framedRequest(3, "{}"), 60s, stop);
                });
    server.release();
    // The driver must still get its answer after the rider has left the shared connection.
    driver.join();
    expectAnswered(channel, server);
    EXPECT_EQ(channel.connectCount(), 1u);
}

TEST(GRPCChannel, AnswerPastTheCapEndsItsCallAndTheConnectionServesTheNext) {
    // The cap sits inside the one answer: a body of its size passes, one byte more does not.
    const Bytes exact = GRPCFrame::encode(answerMessage);
    H2TestServer server([big = std::make_shared<std::atomic<int>>(0)](const H2TestServer::Request&) {
        Bytes message = answerMessage;
        // Only the first answer is enlarged, to 5005 bytes with its prefix; the next has exactly
        // the size of the cap and must pass.
        if ((*big)++ == 0) message.resize(5000, 'x');
        return H2TestServer::unaryAnswer(message);
    });
    GRPCChannel channel(PTSLEndpoint{"127.0.0.1", server.port()}, exact.size());
    try {
        (void)channel.exchange(headersFor(server.port()), framedRequest(3, "{}"), 60s, {});
        ADD_FAILURE() << "an answer past the cap was taken";
    } catch (const GRPCError& error) {
        EXPECT_EQ(error.kind(), GRPCError::Kind::tooLarge);
        EXPECT_EQ(error.description(), "Pro Tools' answer is larger than " + std::to_string(exact.size()) +
                                           " bytes, the most Tessaly reads");
    }
    expectAnswered(channel, server);
    EXPECT_EQ(channel.connectCount(), 1u);
    // The default cap is worded in megabytes, the small one above in bytes.
    EXPECT_EQ(GRPCError::tooLarge(GRPCChannel::defaultMaxAnswerBytes).description(),
              "Pro Tools' answer is larger than 32 MB, the most Tessaly reads");
}
