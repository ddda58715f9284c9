/*
 * Drives DAWServer over loopback connections with PTSLKit's own gRPC client and checks what the
 * client makes of each kind of reply. A handler receives the framed request body and returns a
 * DAWReply, so a test picks the server's behaviour by what it sends. The first two tests leave the
 * server's thread to ServerFixture; the last runs the server itself, because it has to stop it
 * while a call is still open.
 */
#include "tools/tessaly-daw/DAWServer.hpp"

#include "PTSLKit/grpc/GRPCChannel.hpp"
#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/grpc/HTTP2Error.hpp"

#include <gtest/gtest.h>

using namespace TessalyDAW;
using PTSLKit::GRPCFrame;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Runs a server with a handler that answers by the request's text, on a free port.
class ServerFixture {
public:
    // listen(0) finishes on the calling thread before the server's thread starts, so endpoint()
    // has the port the system chose as soon as the constructor returns.
    explicit ServerFixture(DAWServer::Handler handler) : server_(std::move(handler)) {
        server_.listen(0);
        thread_ = std::jthread([this](std::stop_token stop) { server_.run(stop); });
    }
    PTSLKit::PTSLEndpoint endpoint() const { return {"127.0.0.1", server_.port()}; }

private:
    DAWServer server_;
    // Declared after server_ so that it is destroyed first: the jthread asks run() to stop and
    // joins while the server still exists.
    std::jthread thread_;
};

PTSLKit::GRPCChannel::Answer exchange(PTSLKit::GRPCChannel& channel, const PTSLKit::PTSLEndpoint& endpoint,
                                      std::string_view message,
                                      std::string_view path = GRPCFrame::unaryPath) {
    return channel.exchange(GRPCFrame::requestHeaders(endpoint.authority(), path),
                            GRPCFrame::encode(bytes(message)), std::chrono::seconds(20), {});
}

} // namespace

TEST(DAWServer, AnswersEveryReplyKindOnOneConnection) {
    ServerFixture fixture([](std::string_view body) {
        const auto messages =
            GRPCFrame::decode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
        const std::string text(messages.at(0).begin(), messages.at(0).end());
        DAWReply reply;
        if (text == "503") {
            reply.kind = DAWReply::Kind::httpStatus;
            reply.httpStatus = 503;
        } else if (text == "status") {
            reply.kind = DAWReply::Kind::grpcStatus;
            reply.grpcCode = 5;
            reply.grpcMessage = "not found: 100% — gone";
        } else {
            const auto framed = GRPCFrame::encode(bytes("echo " + text));
            reply.body.assign(framed.begin(), framed.end());
        }
        return reply;
    });
    PTSLKit::GRPCChannel channel(fixture.endpoint());

    // With its 5-byte prefix the message is 100005 bytes, more than HTTP/2's default flow-control
    // window of 65535 and frame size of 16384, so by default it needs several DATA frames and
    // window updates.
    const auto echoed = exchange(channel, fixture.endpoint(), std::string(100000, 'x'));
    EXPECT_EQ(echoed.httpStatus, 200);
    EXPECT_EQ(echoed.status, (GRPCFrame::Status{0, ""}));
    EXPECT_EQ(GRPCFrame::decode(echoed.body).at(0), bytes("echo " + std::string(100000, 'x')));

    const auto refused = exchange(channel, fixture.endpoint(), "503");
    EXPECT_EQ(refused.httpStatus, 503);
    EXPECT_TRUE(refused.body.empty());

    const auto trailersOnly = exchange(channel, fixture.endpoint(), "status");
    EXPECT_EQ(trailersOnly.httpStatus, 200);
    EXPECT_EQ(trailersOnly.status, (GRPCFrame::Status{5, "not found: 100% — gone"}));
    EXPECT_TRUE(trailersOnly.body.empty());

    // The handler would echo "x", so this refusal shows that the server itself checks the path.
    const auto wrongPath = exchange(channel, fixture.endpoint(), "x", "/ptsl.PTSL/Nothing");
    ASSERT_TRUE(wrongPath.status);
    EXPECT_EQ(wrongPath.status->code, 12);
    EXPECT_EQ(wrongPath.status->message, "no method POST /ptsl.PTSL/Nothing");
    // One connection served all four calls: neither the 503 nor the refused path made the client
    // reconnect.
    EXPECT_EQ(channel.connectCount(), 1u);
}

TEST(DAWServer, ASilentCallTimesOutAndADroppedConnectionEndsTheCall) {
    ServerFixture fixture([](std::string_view body) {
        DAWReply reply;
        // The body includes the 5-byte prefix: "x" gives 6 bytes and is left unanswered, "xy"
        // gives 7 and loses its connection.
        reply.kind = body.size() == 6 ? DAWReply::Kind::silent : DAWReply::Kind::dropConnection;
        return reply;
    });
    PTSLKit::GRPCChannel channel(fixture.endpoint());
    try {
        // Calls the channel directly because the exchange helper would wait 20 seconds.
        channel.exchange(GRPCFrame::requestHeaders(fixture.endpoint().authority(), GRPCFrame::unaryPath),
                         GRPCFrame::encode(bytes("x")), std::chrono::milliseconds(200), {});
        ADD_FAILURE() << "answered";
    } catch (const PTSLKit::GRPCError& error) {
        EXPECT_EQ(error.description(), "cannot reach Pro Tools: call timed out");
    }
    EXPECT_THROW(exchange(channel, fixture.endpoint(), "xy"), PTSLKit::HTTP2Error);
}

TEST(DAWServer, StopsWhileConnectionsAreOpen) {
    auto server = std::make_unique<DAWServer>([](std::string_view) {
        DAWReply reply;
        reply.kind = DAWReply::Kind::silent;
        return reply;
    });
    server->listen(0);
    std::stop_source stop;
    std::jthread thread([&] { server->run(stop.get_token()); });
    PTSLKit::GRPCChannel channel({"127.0.0.1", server->port()});
    std::jthread caller([&] {
        EXPECT_ANY_THROW(channel.exchange(GRPCFrame::requestHeaders("127.0.0.1", GRPCFrame::unaryPath),
                                          GRPCFrame::encode(bytes("x")), std::chrono::seconds(20), {}));
    });
    // Waits until the client has connected, since an earlier stop would not test open connections.
    // The deadline keeps a failed connect from looping forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (channel.connectCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The server's thread is joined first: run() must return although the silent call has had no
    // answer. The caller then ends with its exception, at the latest when its 20 seconds are over.
    stop.request_stop();
    thread.join();
    caller.join();
}
