/*
 * Runs the transport against a scripted HTTP/2 server to control the frames it receives. The body
 * of each request names a script; the server's handler decodes the body, picks the steps to answer
 * with, and the test compares the reply or error text that comes out of send(). Connection and
 * request counts then tell whether a call reused its connection, opened a new one or was sent
 * twice. For header blocks that an encoder might not produce, the helpers build raw HTTP/2 frames
 * by hand.
 */
#include "PTSLKit/testing/GrpcPeer.hpp"
#include "PTSLKit/testing/H2TestServer.hpp"

#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/HTTP2Error.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/wire/ProtoWireError.hpp"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

using namespace PTSLKit;
using namespace std::chrono_literals;
using Step = H2TestServer::Step;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The one reply that counts as success in these tests. It must be defined before replyBytes, since
// globals within a file are initialized in the order they are written.
const PTSLResponse reply{
    PTSLResponseHeader{.command = PTSLCommand::getTrackList, .status = PTSLTaskStatus::completed},
    R"({"track_list":[]})", ""};
const Bytes replyBytes = PTSLProtobuf::encode(reply);

// The name travels as the body of an otherwise fixed request, so the server can choose its answer
// without any state of its own.
PTSLRequest requestNamed(const std::string& name) {
    return PTSLRequest{PTSLRequestHeader{.command = PTSLCommand::getTrackList, .sessionId = "S-1"}, name};
}

// The request's body names the script of its answer.
std::string bodyOf(const H2TestServer::Request& request) {
    // Undoes both layers of the request, the gRPC frame and then the protobuf envelope. at(0)
    // throws if the body held no message, instead of reading past the end.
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
    // Turns the three possible endings into text, so that a table can hold the expected one as a
    // string. A reply with other content gets its own text and cannot pass for success.
    try {
        return transport.send(requestNamed(name), {}) == reply ? "reply" : "another reply";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A header list's size as HTTP/2 counts it.
std::size_t listBytes(const GRPCFrame::HeaderList& headers) {
    std::size_t bytes = 0;
    // The 32 bytes are the fixed overhead HTTP/2 adds per field. For ":status" with "200" that
    // gives 7 + 3 + 32 = 42.
    for (const auto& [name, value] : headers)
        bytes += name.size() + value.size() + 32;
    return bytes;
}

// Builds the nine-byte HTTP/2 frame header, then the payload: three bytes of length, type, flags
// and four bytes of stream number, with the highest byte first in both numbers. A payload of 16384
// bytes gets the length 00 40 00. The length field has 24 bits, so a larger payload would be cut
// to its low bits.
Bytes frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream, const Bytes& payload) {
    Bytes bytes{static_cast<std::uint8_t>(payload.size() >> 16),
                static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()),
                type, flags};
    for (int shift : {24, 16, 8, 0})
        bytes.push_back(static_cast<std::uint8_t>(stream >> shift));
    return concat(bytes, payload);
}

// A header block of HPACK bytes of our own, in a HEADERS frame and as many CONTINUATION
// frames as its size takes.
Bytes headerFrames(std::int32_t stream, const Bytes& hpack, bool endStream) {
    // 16384 is the largest frame payload an HTTP/2 peer must accept unless it has announced more.
    constexpr std::size_t frameBytes = 16384;
    Bytes frames;
    // The test for at == 0 makes an empty block still yield one HEADERS frame. A block of 143000
    // bytes takes nine frames: one HEADERS and eight CONTINUATION, the last with 143000 - 8 *
    // 16384 = 11928 bytes.
    for (std::size_t at = 0; at == 0 || at < hpack.size(); at += frameBytes) {
        const Bytes part(hpack.begin() + static_cast<std::ptrdiff_t>(at),
                         hpack.begin() +
                             static_cast<std::ptrdiff_t>(std::min(hpack.size(), at + frameBytes)));
        // END_HEADERS belongs on the last frame of the block alone, since it tells the receiver
        // that no CONTINUATION follows.
        std::uint8_t flags = at + frameBytes >= hpack.size() ? NGHTTP2_FLAG_END_HEADERS : 0;
        // END_STREAM is defined for HEADERS but not for CONTINUATION, so it goes on the first
        // frame even when the block continues.
        if (at == 0 && endStream) flags |= NGHTTP2_FLAG_END_STREAM;
        frames = concat(frames, frame(at == 0 ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION, flags, stream, part));
    }
    return frames;
}

// A literal field that enters no table, in HPACK's plain (not Huffman) form.
Bytes literal(const std::string& name, const std::string& value) {
    // Each length is a single byte whose top bit would mean Huffman coding and whose value 127
    // would announce further length bytes. Names and values must therefore stay below 127 bytes;
    // "grpc-status" has 11 and gets 0x0B.
    Bytes bytes{0x00, static_cast<std::uint8_t>(name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(static_cast<std::uint8_t>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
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
        // Streams opened by a client have odd numbers that rise within a connection, so three
        // calls on one connection use 1, 3 and 5.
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
    // The order of judgement is HTTP status, then gRPC status, then the message. A status from the
    // first block holds until a later block brings another, so a final 0 clears an earlier 7. The
    // lone byte 0x0B is a protobuf tag for field 1 with wire type 3, which the envelope decoder
    // refuses. Sent as a second message it does no harm, because only the first is used. The names
    // must be unique, since the server looks up the script by name.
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
    // The handler holds the table by reference. The table is declared before the server and so
    // outlives it.
    H2TestServer server([&](const H2TestServer::Request& request) {
        const std::string name = bodyOf(request);
        for (const Case& c : cases)
            if (name == c.name) return c.script;
        return H2TestServer::Script{};
    });
    // The limit keeps a script that never completes its answer from holding up the test for long.
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()}, 10s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(transport, c.name), c.outcome);
    }
    // None of these ends the connection, so none is retried.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(PTSLNIOTransportOnTheWire, AHeaderBlockPastTheAnnouncedSizeEndsItsCall) {
    using Headers = GRPCFrame::HeaderList;
    constexpr std::size_t announced = GRPCChannel::maxHeaderListBytes;
    const Bytes framed = GRPCFrame::encode(replyBytes);
    const Headers ok = GRPCFrame::responseHeaders();
    const Headers done = GRPCFrame::statusTrailers(0, "");
    // Makes a header list of exactly the given size. The padding field costs its value plus 5 for
    // the name "x-pad" and 32 of overhead, so those and the size of the usual headers are taken
    // off the value's length.
    const auto padded = [&](std::size_t size) {
        return concatHeaders(ok, {{"x-pad", std::string(size - listBytes(ok) - (5 + 32), 'a')}});
    };
    Headers repeated = ok; // the table's copy, one byte each on the wire after the first
    // Each field counts 4000 + 5 + 32 = 4037 bytes, which fits HPACK's default table of 4096. Five
    // of them come to 20185 decoded bytes, though only the first is sent in full. The limit has to
    // be applied to the decoded size to catch this.
    for (int i = 0; i < 5; ++i)
        repeated.emplace_back("x-pad", std::string(4000, 'a'));
    // 143 KB of ":status: 200" from the static table: one byte each, decoded 42 bytes each;
    // the frames are ours, so that nghttp2's encoder cannot refuse them.
    const auto flood = [&](std::int32_t stream) {
        // Decoded, the first block would come to 143000 * 42 = 6006000 bytes. A valid message and
        // a zero status follow it, so the call would succeed if the size of the block were not
        // checked.
        return Bytes(concat(
            concat(headerFrames(stream, Bytes(143000, 0x88), false), frame(NGHTTP2_DATA, 0, stream, framed)),
            headerFrames(stream, literal("grpc-status", "0"), true)));
    };
    const std::string tooLarge = GRPCError::headersTooLarge(announced).what();
    // The script is a function of the stream number because raw frames carry that number in their
    // own header. The other scripts ignore it.
    struct Case {
        const char* name;
        std::function<H2TestServer::Script(std::int32_t)> script;
        std::string outcome;
    };
    const Case cases[] = {
        {"a block of the announced size",
         [&](std::int32_t) {
             return H2TestServer::Script{Step::headerBlock(padded(announced)), Step::dataFrame(framed),
                                         Step::headerBlock(done, true)};
         },
         "reply"},
        {"one byte more",
         [&](std::int32_t) {
             return H2TestServer::Script{Step::headerBlock(padded(announced + 1)), Step::dataFrame(framed),
                                         Step::headerBlock(done, true)};
         },
         tooLarge},
        {"one field of the table repeated",
         [&](std::int32_t) {
             return H2TestServer::Script{Step::headerBlock(repeated), Step::dataFrame(framed),
                                         Step::headerBlock(done, true)};
         },
         tooLarge},
        {"a block of 143 KB on the wire",
         [&](std::int32_t stream) { return H2TestServer::Script{Step::rawBytes(flood(stream))}; }, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and transport for each case start with empty header tables and counts, so
        // no case depends on the one before.
        H2TestServer server([&](const H2TestServer::Request& request) {
            return bodyOf(request) == "hostile" ? c.script(request.streamId)
                                                : H2TestServer::unaryAnswer(replyBytes);
        });
        PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()}, 20s);
        EXPECT_EQ(outcome(transport, "hostile"), c.outcome);
        // An ordinary call right after the refused one shows whether both ends still agree on the
        // header table. If the rest of the refused block had been skipped undecoded, later
        // references into the table could be wrong.
        EXPECT_EQ(outcome(transport, "{}"), "reply");
        // The call's stream is reset and the rest of its block decoded for no one: the
        // connection's table stays whole and serves the next call. Nothing is tried again.
        EXPECT_EQ(server.connections(), 1);
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST(PTSLNIOTransportOnTheWire, DeadlineEndsSilentAndLateAnswersAlike) {
    // Both answers come after the deadline, which starts once the request is out, so neither
    // can be in time; the silent one so late that waiting for it shows.
    H2TestServer server([](const H2TestServer::Request& request) {
        // Both waits are longer than the 200 ms limit. The late answer, at 600 ms, can still
        // arrive on the connection while later calls use it, and must not be taken for theirs.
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
        // Half of the silent wait of 60 s: wide enough for a slow machine, yet still too short for
        // a call that sat out the answer.
        EXPECT_LT(took, 30s) << "waited for the answer";
    }
    EXPECT_EQ(server.requests().size(), 2u) << "a passed deadline is not retried";
    // The new limit applies to the calls that follow on the same transport. A generous one keeps
    // the next check from failing by timing alone.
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
        // Counts the requests other than "always". The first of them finds 0 and loses its
        // connection; its retry finds 1 and is answered. For "always" the condition is true before
        // the counter is reached, so both of its attempts are cut off.
        std::atomic<int> ended = 0;
        H2TestServer server([&](const H2TestServer::Request& request) {
            if (bodyOf(request) == "always" || ended++ == 0) return c.end;
            return H2TestServer::unaryAnswer(replyBytes);
        });
        PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
        EXPECT_EQ(outcome(transport, "once"), "reply");
        // One connection for the first attempt and one for the retry. The second stays open and
        // takes the first attempt of "always", which is why that call adds just one more and the
        // count ends at 3.
        EXPECT_EQ(server.connections(), 2);
        EXPECT_EQ(transport.connectCount(), 2u);
        // Ended on the second connection, retried on a third, ended again: that error stands.
        EXPECT_EQ(outcome(transport, "always"), HTTP2Error::closed().what());
        EXPECT_EQ(server.connections(), 3);
        std::vector<std::string> bodies;
        for (const auto& request : server.requests())
            bodies.push_back(bodyOf(request));
        // The server had each request in full before the connection ended, so a retried call
        // reaches it twice.
        EXPECT_EQ(bodies, (std::vector<std::string>{"once", "once", "always", "always"}));
    }
}

TEST(PTSLNIOTransportOnTheWire, StopEndsTheCallAndKeepsTheConnection) {
    H2TestServer server([](const H2TestServer::Request& request) {
        if (bodyOf(request) == "silent") return H2TestServer::Script{Step::wait(60s)};
        return H2TestServer::unaryAnswer(replyBytes);
    });
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", server.port()});
    // The first function waits until the request has arrived at the server, so the stop concerns a
    // call already under way and not one still to be sent.
    stoppedOnce([&] { return server.awaitRequests(1); },
                [&](std::stop_token stop) { transport.send(requestNamed("silent"), stop); });
    // The server has not answered the stopped call, and its stream must not block this one. A
    // single connection at the end shows that stopping gave up the stream alone.
    EXPECT_EQ(transport.send(requestNamed("{}"), {}), reply);
    EXPECT_EQ(server.connections(), 1);
}
