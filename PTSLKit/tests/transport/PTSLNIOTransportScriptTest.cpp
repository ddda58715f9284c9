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
    H2TestServer server([](const H2TestServer::Request& request) {
        H2TestServer::Script script{Step::wait(bodyOf(request) == "silent" ? 5000ms : 600ms)};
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
        EXPECT_LT(took, 550ms) << "ended by the answer's frames, not by the deadline";
    }
    EXPECT_EQ(server.requests().size(), 2u) << "a passed deadline is not retried";
    EXPECT_EQ(server.connections(), 1);
}

TEST(PTSLNIOTransportOnTheWire, ConnectionDroppedMidCallIsRetriedExactlyOnce) {
    std::atomic<int> dropOnce = 1;
    H2TestServer server([&](const H2TestServer::Request& request) {
        if (bodyOf(request) == "always drop") return H2TestServer::Script{Step::dropConnection()};
        if (dropOnce-- > 0) return H2TestServer::Script{Step::wait(50ms), Step::dropConnection()};
        return H2TestServer::unaryAnswer(replyBytes);
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
    EXPECT_EQ(outcome(transport, "drop once"), "reply");
    EXPECT_EQ(server.connections(), 2);
    // Dropped on the second connection, retried on a third, dropped again: that error stands
    // (a close or a reset, depending on what the server had not read yet).
    try {
        transport.send(requestNamed("always drop"), {});
        ADD_FAILURE() << "no error";
    } catch (const HTTP2Error& error) {
        EXPECT_TRUE(error.kind() == HTTP2Error::Kind::closed || error.kind() == HTTP2Error::Kind::socket)
            << error.what();
    }
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(PTSLNIOTransportOnTheWire, StopEndsTheCallAndKeepsTheConnection) {
    H2TestServer server([](const H2TestServer::Request& request) {
        if (bodyOf(request) == "silent") return H2TestServer::Script{Step::wait(10s)};
        return H2TestServer::unaryAnswer(replyBytes);
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
    EXPECT_LT(
        stoppedAfter(100ms, [&](std::stop_token stop) { transport.send(requestNamed("silent"), stop); }), 1s);
    EXPECT_EQ(transport.send(requestNamed("{}"), {}), reply);
    EXPECT_EQ(server.connections(), 1);
}
