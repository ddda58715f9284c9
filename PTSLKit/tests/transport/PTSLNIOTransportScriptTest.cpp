#include "PTSLKit/testing/GrpcPeer.hpp"
#include "PTSLKit/testing/H2TestServer.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/HTTP2Error.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/wire/ProtoWireError.hpp"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

using namespace PTSLKit;
using namespace std::chrono_literals;
using Step = H2TestServer::Step;
using Bytes = std::vector<std::uint8_t>;

namespace {

const PTSLResponse reply{
    PTSLResponseHeader{.command = PTSLCommand::getTrackList, .status = PTSLTaskStatus::completed},
    R"({"track_list":[]})", ""};
const Bytes replyBytes = PTSLProtobuf::encode(reply);

PTSLRequest requestNamed(const std::string& name) {
    return PTSLRequest{PTSLRequestHeader{.command = PTSLCommand::getTrackList, .sessionId = "S-1"}, name};
}

// The request's body names the script of its answer.
std::string bodyOf(const H2TestServer::Request& request) {
    return PTSLProtobuf::decodeRequest(GRPCFrame::decode(request.body).at(0)).bodyJSON;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

GRPCFrame::HeaderList concatHeaders(GRPCFrame::HeaderList a, const GRPCFrame::HeaderList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What send() gave: the reply, or the text of the error it threw.
std::string outcome(PTSLNIOTransport& transport, const std::string& name) {
    try {
        return transport.send(requestNamed(name), {}) == reply ? "reply" : "another reply";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

TEST(PTSLNIOTransportOnTheWire, HeadersBodyAndStreamsAreAsSent) {
    H2TestServer server([](const auto&) { return H2TestServer::unaryAnswer(replyBytes); });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(transport.send(requestNamed("{}"), {}), reply);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].streamId, 1 + 2 * i);
        EXPECT_EQ(requests[i].headers, GRPCFrame::requestHeaders(authority, GRPCFrame::unaryPath));
        EXPECT_EQ(requests[i].body, GRPCFrame::encode(PTSLProtobuf::encode(requestNamed("{}"))));
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST(PTSLNIOTransportOnTheWire, AnswersAreJudgedInOrder) {
    using Headers = GRPCFrame::HeaderList;
    const Bytes framed = GRPCFrame::encode(replyBytes);
    const Headers ok = GRPCFrame::responseHeaders();
    const Headers done = GRPCFrame::statusTrailers(0, "");
    struct Case {
        const char* name;
        H2TestServer::Script script;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"plain answer", H2TestServer::unaryAnswer(replyBytes), "reply"},
        {"HTTP 503 beats the gRPC status",
         {Step::headerBlock({{":status", "503"}, {"grpc-status", "5"}, {"grpc-message", "x"}}, true)},
         "HTTP 503 from the PTSL server"},
        {"non-numeric :status is ignored",
         {Step::headerBlock({{":status", "abc"}}), Step::dataFrame(framed), Step::headerBlock(done, true)},
         "reply"},
        {"trailers-only error",
         {Step::headerBlock(concatHeaders(ok, GRPCFrame::statusTrailers(5, "not found")), true)},
         "grpc-status 5: not found"},
        {"status in the first block stays when the trailers carry none",
         {Step::headerBlock(concatHeaders(ok, GRPCFrame::statusTrailers(7, "denied"))),
          Step::dataFrame(framed), Step::headerBlock({{"x-other", "1"}}, true)},
         "grpc-status 7: denied"},
        {"later zero status replaces an earlier error",
         {Step::headerBlock(concatHeaders(ok, GRPCFrame::statusTrailers(7, "denied"))),
          Step::dataFrame(framed), Step::headerBlock(done, true)},
         "reply"},
        {"two messages, the first counts",
         {Step::headerBlock(ok), Step::dataFrame(concat(framed, GRPCFrame::encode(Bytes{0x0B}))),
          Step::headerBlock(done, true)},
         "reply"},
        {"message split over DATA frames",
         {Step::headerBlock(ok), Step::dataFrame(Bytes(framed.begin(), framed.begin() + 3)),
          Step::dataFrame(Bytes(framed.begin() + 3, framed.end())), Step::headerBlock(done, true)},
         "reply"},
        {"no message",
         {Step::headerBlock(ok), Step::headerBlock(done, true)},
         "the PTSL server answered without a message"},
        {"compressed message",
         {Step::headerBlock(ok), Step::dataFrame(Bytes{1, 0, 0, 0, 0}), Step::headerBlock(done, true)},
         "compressed gRPC message (unsupported)"},
        {"incomplete frame",
         {Step::headerBlock(ok), Step::dataFrame(Bytes{0, 0, 0, 0, 9, 1}), Step::headerBlock(done, true)},
         "malformed gRPC frame"},
        {"reply is no envelope",
         {Step::headerBlock(ok), Step::dataFrame(GRPCFrame::encode(Bytes{0x0B})),
          Step::headerBlock(done, true)},
         ProtoWireError::badWireType(3).what()},
        {"stream reset", {Step::resetStream()}, HTTP2Error::streamReset(NGHTTP2_CANCEL).what()},
    };
    H2TestServer server([&](const H2TestServer::Request& request) {
        const std::string name = bodyOf(request);
        for (const Case& c : cases)
            if (name == c.name) return c.script;
        return H2TestServer::Script{};
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()}, 10s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(transport, c.name), c.outcome);
    }
    // None of these ends the connection, so none is retried.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(PTSLNIOTransportOnTheWire, DeadlineEndsSilentAndLateAnswersAlike) {
    // Both answers come after the deadline, which starts once the request is out, so neither
    // can be in time; the silent one so late that waiting for it shows.
    H2TestServer server([](const H2TestServer::Request& request) {
        H2TestServer::Script script{Step::wait(bodyOf(request) == "silent" ? 60s : 600ms)};
        for (auto& step : H2TestServer::unaryAnswer(replyBytes))
            script.push_back(step);
        return script;
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()}, 200ms);
    for (const char* name : {"silent", "late"}) {
        SCOPED_TRACE(name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(transport, name), "cannot reach Pro Tools: call timed out");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 200ms);
        EXPECT_LT(took, 30s) << "waited for the answer";
    }
    EXPECT_EQ(server.requests().size(), 2u) << "a passed deadline is not retried";
    transport.setCallTimeout(20s);
    EXPECT_EQ(outcome(transport, "{}"), "reply") << "the connection outlives the abandoned streams";
    EXPECT_EQ(server.connections(), 1);
}

TEST(PTSLNIOTransportOnTheWire, ConnectionEndedMidCallIsRetriedOnceOnANewConnection) {
    // How the server ends the connection once it has the whole request of a call: the way a
    // server retires an old connection (GOAWAY, then the end after a grace time), or at once.
    struct Case {
        const char* name;
        H2TestServer::Script end;
    };
    const Case cases[] = {
        {"GOAWAY, then closed", {Step::goAwayAfterThisStream(), Step::dropConnection()}},
        {"closed without warning", {Step::dropConnection()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ended = 0;
        H2TestServer server([&](const H2TestServer::Request& request) {
            if (bodyOf(request) == "always" || ended++ == 0) return c.end;
            return H2TestServer::unaryAnswer(replyBytes);
        });
        PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
        EXPECT_EQ(outcome(transport, "once"), "reply");
        EXPECT_EQ(server.connections(), 2);
        EXPECT_EQ(transport.connectCount(), 2u);
        // Ended on the second connection, retried on a third, ended again: that error stands.
        EXPECT_EQ(outcome(transport, "always"), HTTP2Error::closed().what());
        EXPECT_EQ(server.connections(), 3);
        std::vector<std::string> bodies;
        for (const auto& request : server.requests())
            bodies.push_back(bodyOf(request));
        EXPECT_EQ(bodies, (std::vector<std::string>{"once", "once", "always", "always"}));
    }
}

TEST(PTSLNIOTransportOnTheWire, StopEndsTheCallAndKeepsTheConnection) {
    H2TestServer server([](const H2TestServer::Request& request) {
        if (bodyOf(request) == "silent") return H2TestServer::Script{Step::wait(60s)};
        return H2TestServer::unaryAnswer(replyBytes);
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
    stoppedOnce([&] { return server.awaitRequests(1); },
                [&](std::stop_token stop) { transport.send(requestNamed("silent"), stop); });
    EXPECT_EQ(transport.send(requestNamed("{}"), {}), reply);
    EXPECT_EQ(server.connections(), 1);
}
