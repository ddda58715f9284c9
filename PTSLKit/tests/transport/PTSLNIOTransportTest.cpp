/*
 * Runs the transport, and once the client on top of it, against a separate gRPC peer instead of
 * scripted frames. The peer answers registration and version requests with fixed data and echoes a
 * track list request as JSON, unless the request's body asks it to fail or to sleep.
 * connectCount() is the common measure: it shows whether a failed, timed-out or closed call left
 * the connection in use or led to a new one.
 */
#include "PTSLKit/testing/GrpcPeer.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

using namespace PTSLKit;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

PTSLRequest request(PTSLCommand command, std::string sessionId, std::string body) {
    return PTSLRequest{PTSLRequestHeader{.command = command, .sessionId = std::move(sessionId)},
                       std::move(body)};
}

// A request whose answer repeats what the peer received. The body doubles as an instruction:
// "fail" makes the peer end the call with an error carrying that text, and "sleep" delays its
// answer by that many seconds.
PTSLRequest echo(std::string body) {
    return request(PTSLCommand::getTrackList, "S-1", std::move(body));
}

} // namespace

TEST(PTSLNIOTransport, RegisterVersionAndCommandAgainstGrpcio) {
    GrpcPeer peer;
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", peer.port()});

    // Registration comes before there is a session, so its session id is empty. The id in the
    // answer, "S-1", is the one the later requests carry.
    const PTSLResponse registered =
        transport.send(request(PTSLCommand::registerConnection, "",
                               R"({"application_name":"Tessaly","company_name":"Kelo"})"),
                       {});
    EXPECT_EQ(registered.header.command, PTSLCommand::registerConnection);
    EXPECT_EQ(registered.header.status, PTSLTaskStatus::completed);
    EXPECT_EQ(registered.header.version, 5);
    EXPECT_EQ(json::parse(registered.bodyJSON), json::parse(R"({"session_id":"S-1"})"));

    const PTSLResponse version = transport.send(request(PTSLCommand::getPTSLVersion, "S-1", ""), {});
    EXPECT_EQ(json::parse(version.bodyJSON),
              json::parse(R"({"version":2025,"version_minor":10,"version_revision":0})"));

    const std::string body =
        R"({"page_limit":1000,"track_filter_list":[{"filter":"All","is_inverted":false}]})";
    const PTSLResponse tracks = transport.send(echo(body), {});
    EXPECT_EQ(tracks.header.command, PTSLCommand::getTrackList);
    // The echo shows the request as the peer decoded it, so the command number, session and body
    // are checked at the far end and not only in the reply's header. The body comes back as a
    // string and is compared character by character.
    const json echoed = json::parse(tracks.bodyJSON);
    EXPECT_EQ(echoed["command"], 3);
    EXPECT_EQ(echoed["session"], "S-1");
    EXPECT_EQ(echoed["body"], body);
    EXPECT_EQ(transport.connectCount(), 1u);
}

TEST(PTSLNIOTransport, CarriesTheClientThroughConnectAndACommand) {
    GrpcPeer peer;
    auto transport = std::make_shared<PTSLNIOTransport>(PTSLEndpoint{"127.0.0.1", peer.port()});
    PTSLClient client(transport);
    // connect() yields the version 2025.10.0 and leaves the session id from registration in the
    // client, which execute() then sends along.
    EXPECT_EQ(client.connect("Kelo", "Tessaly"), (PTSLVersion{2025, 10, 0}));
    EXPECT_EQ(client.sessionId(), "S-1");
    const PTSLResponse reply = client.execute(PTSLCommand::getTrackList, R"({"page_limit":1})");
    EXPECT_EQ(json::parse(reply.bodyJSON)["session"], "S-1");
    try {
        client.execute(PTSLCommand::getTrackList, R"({"fail":"gone"})");
        ADD_FAILURE() << "no error";
    } catch (const PTSLError& error) {
        // The client passes a gRPC failure on as its own error type, marked as a transport error,
        // with the text unchanged.
        EXPECT_EQ(error.kind(), PTSLError::Kind::transport);
        EXPECT_EQ(error.description(), "grpc-status 5: gone");
    }
    EXPECT_EQ(transport->connectCount(), 1u);
}

TEST(PTSLNIOTransport, TrailersOnlyErrorBecomesTheGrpcStatus) {
    GrpcPeer peer;
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", peer.port()});
    // The raw string keeps the backslash, so the peer's JSON parser turns the escape into the
    // accented letter. The message then returns percent-encoded in the trailers and must come out
    // as the UTF-8 bytes C3 A9, with its own percent sign intact.
    const GRPCError error =
        grpcErrorOf([&] { transport.send(echo(R"({"fail":"no session: caf\u00e9 100%"})"), {}); });
    EXPECT_EQ(error, GRPCError::status(5, "no session: caf\xC3\xA9 100%"));
    EXPECT_EQ(error.description(), "grpc-status 5: no session: caf\xC3\xA9 100%");
    transport.send(echo("{}"), {});
    EXPECT_EQ(transport.connectCount(), 1u);
}

TEST(PTSLNIOTransport, HandlerSleepingPastTheTimeOutEndsTheCall) {
    GrpcPeer peer;
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", peer.port()}, 300ms);
    const auto start = std::chrono::steady_clock::now();
    const GRPCError error = grpcErrorOf([&] { transport.send(echo(R"({"sleep":60})"), {}); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.description(), "cannot reach Pro Tools: call timed out");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s) << "waited for the answer";
    // Raised before the next call so that 300 ms cannot cut short an ordinary answer.
    transport.setCallTimeout(10s);
    transport.send(echo("{}"), {});
    EXPECT_EQ(transport.connectCount(), 1u) << "retried on a new connection";
}

TEST(PTSLNIOTransport, IdleConnectionClosedByTheServerIsReplacedUnnoticed) {
    GrpcPeer peer({"--idle-ms", "300"});
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", peer.port()});
    transport.send(echo("{}"), {});
    // The peer closes an idle connection after 300 ms, but the transport notices at its own time,
    // so the test polls for up to 20 s.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (transport.isConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Without a closed connection the next call would prove nothing about replacing one, so the
    // test stops here.
    ASSERT_FALSE(transport.isConnected());
    EXPECT_NO_THROW(transport.send(echo("{}"), {}));
    EXPECT_EQ(transport.connectCount(), 2u);
}

TEST(PTSLNIOTransport, NothingListeningIsAConnectionErrorWithoutRetry) {
    const int port = GrpcPeer::unusedPort();
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", port});
    const auto start = std::chrono::steady_clock::now();
    const GRPCError error = grpcErrorOf([&] { transport.send(echo("{}"), {}); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(error.description(),
              "cannot reach Pro Tools: 127.0.0.1:" + std::to_string(port) + " — Connection refused");
    // Only connections that were established are counted, so a refused attempt leaves the count at
    // 0.
    EXPECT_EQ(transport.connectCount(), 0u);
}

TEST(PTSLNIOTransport, CloseIsHarmlessAndTheNextCallConnectsAgain) {
    GrpcPeer peer;
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", peer.port()});
    // Closing before the first connection, and twice in a row, must do nothing.
    transport.close();
    transport.close();
    transport.send(echo("{}"), {});
    EXPECT_TRUE(transport.isConnected());
    transport.close();
    EXPECT_FALSE(transport.isConnected());
    transport.close();
    transport.send(echo("{}"), {});
    // One connection for each of the two calls; the four calls of close() open none.
    EXPECT_EQ(transport.connectCount(), 2u);
}
