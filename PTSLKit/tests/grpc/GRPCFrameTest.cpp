/*
 * Checks the gRPC framing code on byte vectors and header lists alone, with no connection.
 * Messages are encoded to a prefix and payload and read back in two ways: as a whole body at once,
 * and through a decoder that keeps its state between pieces. Broken input is compared by the exact
 * error it raises. The remaining tests pin down the request headers, how a status is written to
 * and read from a header list, the error texts, and how endpoints compare.
 */
#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/GRPCFrameDecoder.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using namespace PTSLKit;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

// Gives back the error that decoding raises, so that it can be compared by value. When nothing is
// thrown it records a failure and returns an error that no case in RefusesBrokenBodies expects, so
// the comparison fails there as well.
GRPCError decodeError(const Bytes& body) {
    try {
        GRPCFrame::decode(body);
    } catch (const GRPCError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return GRPCError::noResponseBody();
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(GRPCFrame, EncodesTheLengthPrefix) {
    EXPECT_EQ(GRPCFrame::encode(Bytes{}), (Bytes{0, 0, 0, 0, 0}));
    // The prefix is one flag byte and a four-byte length, highest byte first. 300 is 0x012C, so
    // the length reads 00 00 01 2C and the frame has 5 + 300 = 305 bytes. A length above 255 is
    // needed to show the byte order.
    const Bytes message(300, 0x61);
    const Bytes frame = GRPCFrame::encode(message);
    ASSERT_EQ(frame.size(), 305u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0x00, 0x00, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(frame.begin() + 5, frame.end()), message);
}

TEST(GRPCFrame, DecodesWholeBodies) {
    // No bytes means no messages, while a bare prefix of length 0 means one empty message. The two
    // results must stay distinct.
    EXPECT_EQ(GRPCFrame::decode(Bytes{}), Messages{});
    EXPECT_EQ(GRPCFrame::decode(Bytes{0, 0, 0, 0, 0}), Messages{Bytes{}});
    // 70000 is 0x011170 and fills three of the four length bytes. Putting it second also shows
    // that decoding goes on exactly where the first frame ends.
    const Bytes a{1, 2, 3}, b(70000, 7);
    EXPECT_EQ(GRPCFrame::decode(concat({GRPCFrame::encode(a), GRPCFrame::encode(b)})), (Messages{a, b}));
}

TEST(GRPCFrame, RefusesBrokenBodies) {
    struct Case {
        const char* name;
        Bytes body;
        GRPCError error;
    };
    // The order of the checks shows here. With fewer than five bytes the frame is malformed, even
    // if its flag is set, as in "flag alone". Once the prefix is whole, a non-zero flag is
    // reported as compression, whatever the bit. An error in a later frame fails the whole body,
    // so the good empty message before it is not returned.
    const Case cases[] = {
        {"four bytes", {0, 0, 0, 0}, GRPCError::badFrame()},
        {"length 5, one byte present", {0, 0, 0, 0, 5, 0x61}, GRPCError::badFrame()},
        {"compressed, length 0", {1, 0, 0, 0, 0}, GRPCError::compressedUnsupported()},
        {"any non-zero flag", {0x80, 0, 0, 0, 1, 0x61}, GRPCError::compressedUnsupported()},
        {"flag alone", {1}, GRPCError::badFrame()},
        {"stray bytes after a frame", {0, 0, 0, 0, 1, 0x61, 9, 9, 9}, GRPCError::badFrame()},
        {"second frame compressed", {0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, GRPCError::compressedUnsupported()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.body), c.error);
    }
}

TEST(GRPCFrameDecoder, GivesTheSameMessagesForEveryChunking) {
    const Bytes a{'x'}, b{}, c(40, 'c');
    const Bytes body = concat({GRPCFrame::encode(a), GRPCFrame::encode(b), GRPCFrame::encode(c)});
    // The frames take 6, 5 and 45 bytes, 56 in all. The loop therefore makes 57 splits, among them
    // those with an empty first or last piece, and cuts inside prefixes, inside payloads and on
    // frame borders.
    const Messages expected{a, b, c};
    // Every split into two pieces, and byte by byte.
    for (std::size_t split = 0; split <= body.size(); ++split) {
        SCOPED_TRACE(split);
        GRPCFrameDecoder decoder;
        Messages got = decoder.feed(std::span(body).first(split));
        for (auto& m : decoder.feed(std::span(body).subspan(split)))
            got.push_back(std::move(m));
        // finish() accepts the end of the body only between frames, and here the last frame is
        // complete whichever way the body was cut.
        EXPECT_NO_THROW(decoder.finish());
        EXPECT_EQ(got, expected);
    }
    GRPCFrameDecoder byteWise;
    Messages got;
    for (std::uint8_t byte : body)
        for (auto& m : byteWise.feed(std::span(&byte, 1)))
            got.push_back(std::move(m));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(byteWise.idle());

    GRPCFrameDecoder partial;
    // Seven bytes hold the whole 6-byte frame of "x" and the first prefix byte of the next. The
    // finished message comes out at once, and the one byte left over makes the decoder busy and
    // finish() throw.
    EXPECT_TRUE(partial.feed(std::span(body).first(7)).size() == 1);
    EXPECT_FALSE(partial.idle());
    EXPECT_THROW(partial.finish(), GRPCError);
}

TEST(GRPCFrameDecoder, RefusesACompressedFrameOnceItsPrefixIsComplete) {
    GRPCFrameDecoder decoder;
    const Bytes prefix{1, 0, 0, 0};
    // Four bytes are no full prefix, so the set flag in the first of them raises nothing yet.
    EXPECT_TRUE(decoder.feed(prefix).empty());
    const Bytes last{3};
    // The fifth byte completes a prefix that announces three payload bytes. The refusal comes
    // without waiting for them. If nothing is thrown, the lambda returns a different error and the
    // comparison fails.
    EXPECT_EQ(([&] {
                  try {
                      decoder.feed(last);
                  } catch (const GRPCError& error) {
                      return error;
                  }
                  return GRPCError::noResponseBody();
              }()),
              GRPCError::compressedUnsupported());
}

TEST(GRPCFrame, RequestHeadersInOrder) {
    // The lists are compared in order as well as content. HTTP/2 requires the pseudo-headers,
    // whose names start with a colon, to stand before the regular fields.
    const GRPCFrame::HeaderList expected{
        {":method", "POST"},
        {":scheme", "http"},
        {":path", "/ptsl.PTSL/SendGrpcRequest"},
        {":authority", "127.0.0.1:31416"},
        {"content-type", "application/grpc"},
        {"te", "trailers"},
        {"grpc-accept-encoding", "identity"},
        {"user-agent", "tessaly-ptslkit/0.1"},
    };
    EXPECT_EQ(GRPCFrame::requestHeaders(PTSLEndpoint::defaultEndpoint().authority(), GRPCFrame::unaryPath),
              expected);
}

TEST(GRPCFrame, ReadsTheStatusOfAHeaderBlock) {
    using Status = GRPCFrame::Status;
    struct Case {
        const char* name;
        GRPCFrame::HeaderList headers;
        std::optional<Status> status;
    };
    // A status must parse as a whole signed 64-bit number; otherwise the block counts as having
    // none, even if it carries a message. For a repeated name the last field decides, so "3"
    // followed by "x" gives no status at all. A message whose escapes are invalid, or decode to
    // something that is not UTF-8, keeps its escapes as they came. A raw byte that is not UTF-8
    // becomes U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"empty list", {}, std::nullopt},
        {"status 0, no message", {{"grpc-status", "0"}}, Status{0, ""}},
        {"plus sign", {{"grpc-status", "+7"}}, Status{7, ""}},
        {"negative", {{"grpc-status", "-2"}}, Status{-2, ""}},
        {"percent-decoded message",
         {{":status", "200"}, {"grpc-status", "5"}, {"grpc-message", "not%20found"}},
         Status{5, "not found"}},
        {"UTF-8 escapes", {{"grpc-message", "caf%C3%A9"}, {"grpc-status", "2"}}, Status{2, "caf\xC3\xA9"}},
        {"invalid escape kept", {{"grpc-status", "13"}, {"grpc-message", "100%zz"}}, Status{13, "100%zz"}},
        {"escape not UTF-8 kept", {{"grpc-status", "13"}, {"grpc-message", "%FF"}}, Status{13, "%FF"}},
        {"raw Latin-1 byte repaired",
         {{"grpc-status", "13"}, {"grpc-message", "caf\xE9 100%"}},
         Status{13, "caf\xEF\xBF\xBD 100%"}},
        {"letters", {{"grpc-status", "abc"}}, std::nullopt},
        {"empty value", {{"grpc-status", ""}}, std::nullopt},
        {"sign alone", {{"grpc-status", "-"}}, std::nullopt},
        {"overflow", {{"grpc-status", "9223372036854775808"}}, std::nullopt},
        {"smallest", {{"grpc-status", "-9223372036854775808"}}, Status{INT64_MIN, ""}},
        {"message only", {{"grpc-message", "x"}}, std::nullopt},
        {"later unparsable status wins", {{"grpc-status", "3"}, {"grpc-status", "x"}}, std::nullopt},
        {"later status wins", {{"grpc-status", "x"}, {"grpc-status", "4"}}, Status{4, ""}},
        {"later message wins",
         {{"grpc-message", "a"}, {"grpc-status", "1"}, {"grpc-message", "b"}},
         Status{1, "b"}},
        {"names are case-sensitive", {{"Grpc-Status", "1"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GRPCFrame::trailers(c.headers), c.status);
    }
}

TEST(GRPCFrame, StatusTrailersReadBack) {
    const std::string message = "100% wrong: caf\xC3\xA9\n";
    const auto headers = GRPCFrame::statusTrailers(9, message);
    ASSERT_EQ(headers.size(), 2u);
    // The percent sign itself must be escaped, or the reader could take it for the start of an
    // escape. The two bytes of the accented letter and the newline are escaped one by one, while
    // spaces stay as they are.
    EXPECT_EQ(headers[1].second, "100%25 wrong: caf%C3%A9%0A");
    EXPECT_EQ(GRPCFrame::trailers(headers), (GRPCFrame::Status{9, message}));
    // An empty message leaves out the grpc-message field instead of sending it empty.
    EXPECT_EQ(GRPCFrame::statusTrailers(0, ""), (GRPCFrame::HeaderList{{"grpc-status", "0"}}));
}

TEST(GRPCError, Texts) {
    struct Case {
        GRPCError error;
        const char* text;
    };
    const Case cases[] = {
        {GRPCError::httpStatus(503), "HTTP 503 from the PTSL server"},
        {GRPCError::httpStatus(-1), "HTTP -1 from the PTSL server"},
        {GRPCError::status(14, ""), "grpc-status 14"},
        {GRPCError::status(14, "x"), "grpc-status 14: x"},
        {GRPCError::connection("call timed out"), "cannot reach Pro Tools: call timed out"},
        {GRPCError::badFrame(), "malformed gRPC frame"},
        {GRPCError::compressedUnsupported(), "compressed gRPC message (unsupported)"},
        {GRPCError::noResponseBody(), "the PTSL server answered without a message"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Errors of one kind differ when their details differ, and errors of two kinds differ even
    // with the same number.
    EXPECT_NE(GRPCError::status(1, "a"), GRPCError::status(1, "b"));
    EXPECT_NE(GRPCError::httpStatus(1), GRPCError::status(1, ""));
}

TEST(PTSLEndpoint, ComparesByTextAndPort) {
    const PTSLEndpoint standard = PTSLEndpoint::defaultEndpoint();
    EXPECT_EQ(standard, (PTSLEndpoint{"127.0.0.1", 31416}));
    EXPECT_EQ(standard.authority(), "127.0.0.1:31416");
    EXPECT_NE(standard, (PTSLEndpoint{"127.0.0.1", 31417}));
    // The host is compared as text and not resolved, so two spellings that may reach the same
    // machine are still different endpoints.
    EXPECT_NE(standard, (PTSLEndpoint{"localhost", 31416}));
}
