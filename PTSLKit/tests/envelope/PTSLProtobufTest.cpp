/*
 * Checks the protobuf coding of request and response envelopes, each a header message in field 1
 * followed by JSON text. Encoding is compared with exact bytes and with what protoc prints, so a
 * mistake made alike in the encoder and the decoder cannot hide behind a round trip. Decoding is
 * tested for its defaults, for values it does not know and for bytes that break the wire format.
 * Just the last of these fails; odd but well-formed input is mapped to fixed cases. The protoc
 * tests need that program to be installed.
 */
#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/wire/ProtoWireError.hpp"
#include "support/process/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PTSLKit;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that hex values and characters can be mixed in one list; the cast keeps the low
// eight bits of each.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The first argument is a copy, so appending to it leaves the caller's bytes unchanged.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// `protoc --decode_raw` of `bytes`, an independent reading of the wire format.
std::string decodeRaw(const Bytes& bytes) {
    Support::ChildProcess::Options options;
    options.input = std::string(bytes.begin(), bytes.end());
    const auto result = Support::ChildProcess::run({"protoc", "--decode_raw"}, options, std::chrono::minutes(1));
    // An EXPECT because an ASSERT cannot be used in a function that returns a value. A failed run
    // therefore still returns its output, and the caller's comparison fails too.
    EXPECT_TRUE(result.exit.succeeded()) << result.errors;
    return result.output;
}

} // namespace

TEST(PTSLProtobuf, ARequestIsItsHeaderAsFieldOneAndDecodesBack) {
    const PTSLRequest request{
        PTSLRequestHeader{.command = PTSLCommand::getPTSLVersion, .version = 5, .sessionId = "abc"}, ""};
    // A tag byte is the field number times 8 plus the wire type, so 0x10 is field 2 as a varint
    // and 0x22 is field 4 with a length. The task id is empty and leaves no bytes.
    EXPECT_EQ(PTSLProtobuf::encode(request.header),
              bytesOf({0x10, 0x37, 0x18, 0x05, 0x22, 0x03, 'a', 'b', 'c'}));
    const Bytes bytes = PTSLProtobuf::encode(request);
    // 0x0A opens field 1 and 0x09 is the header's length. The empty body adds nothing after it.
    EXPECT_EQ(bytes, bytesOf({0x0A, 0x09, 0x10, 0x37, 0x18, 0x05, 0x22, 0x03, 'a', 'b', 'c'}));
    EXPECT_EQ(PTSLProtobuf::decodeRequest(bytes), request);
}

TEST(PTSLProtobuf, ZeroAndEmptyFieldsAreLeftOut) {
    // The version has to be set to 0 by hand because it is 5 unless given. With createSession as
    // command number 0, the header has no bytes and is itself left out.
    const PTSLRequest empty{PTSLRequestHeader{.command = PTSLCommand::createSession, .version = 0}, ""};
    EXPECT_TRUE(PTSLProtobuf::encode(empty).empty());
    // A default response carries hostReadyCheck, whose number is not zero: one byte of tag and one
    // of value.
    EXPECT_TRUE(PTSLProtobuf::encode(PTSLResponse{}.header).size() == 2); // hostReadyCheck only
    PTSLResponse queued;
    // With the zero command in its place nothing remains to write. Decoding such empty bytes gives
    // the default response, with hostReadyCheck.
    queued.header.command = PTSLCommand::createSession;
    EXPECT_TRUE(PTSLProtobuf::encode(queued).empty());
}

TEST(PTSLProtobuf, NegativeNumbersAndWideCommandIds) {
    // Negative numbers are widened to 64 bits first. At seven bits a byte that takes ten bytes:
    // nine of 0xFF and a last 0x01 for the top bit.
    const PTSLRequestHeader negative{.command = PTSLCommand::createSession, .version = -1};
    EXPECT_EQ(PTSLProtobuf::encode(negative),
              bytesOf({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    PTSLResponseHeader header;
    // 159 does not fit in seven bits: the low seven, 31, go out with the continuation bit as 0x9F,
    // then 0x01 stands for the remaining 128.
    header.command = static_cast<PTSLCommand>(159);
    header.progress = -5;
    const Bytes bytes = PTSLProtobuf::encode(header);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), bytesOf({0x10, 0x9F, 0x01}));
    PTSLResponse response{header, "", ""};
    EXPECT_EQ(PTSLProtobuf::decodeResponse(PTSLProtobuf::encode(response)).header.progress, -5);
}

TEST(PTSLProtobuf, EveryFieldRoundTripsBothWays) {
    // The fields hold values other than zero because the encoder leaves zeros out, and a field
    // that is not written proves nothing about its number.
    const PTSLRequest request{PTSLRequestHeader{.taskId = "T-7",
                                                .command = PTSLCommand::setTrackMuteState,
                                                .version = 5,
                                                .sessionId = "S-1",
                                                .versionMinor = 2,
                                                .versionRevision = 3,
                                                .versionedHeaderJSON = "{\"a\":1}"},
                              R"({"enabled":true,"track_names":["Kick"]})"};
    EXPECT_EQ(PTSLProtobuf::decodeRequest(PTSLProtobuf::encode(request)), request);
    const PTSLResponse response{PTSLResponseHeader{.taskId = "T-7",
                                                   .command = PTSLCommand::exportMix,
                                                   .status = PTSLTaskStatus::completedWithBadResponse,
                                                   .progress = 40,
                                                   .version = 5,
                                                   .versionMinor = 1,
                                                   .versionRevision = 2,
                                                   .versionedHeaderJSON = "{}"},
                                "{\"x\":1}", "{\"errors\":[]}"};
    EXPECT_EQ(PTSLProtobuf::decodeResponse(PTSLProtobuf::encode(response)), response);
}

TEST(PTSLProtobuf, ProtocReadsOurFields) {
    const PTSLRequest request{PTSLRequestHeader{.taskId = "T-1",
                                                .command = PTSLCommand::registerConnection,
                                                .version = 5,
                                                .sessionId = "S-1",
                                                .versionMinor = 1,
                                                .versionRevision = 2,
                                                .versionedHeaderJSON = "v"},
                              R"({"application_name":"Tessaly"})"};
    // The decoder gets no schema, so it prints field numbers and has to guess at the content.
    // Field 1 parses as a message and is shown in braces, while short texts such as "T-1" do not
    // parse as one and are shown as strings.
    EXPECT_EQ(decodeRaw(PTSLProtobuf::encode(request)),
              "1 {\n"
              "  1: \"T-1\"\n"
              "  2: 70\n"
              "  3: 5\n"
              "  4: \"S-1\"\n"
              "  5: 1\n"
              "  6: 2\n"
              "  7: \"v\"\n"
              "}\n"
              "2: \"{\\\"application_name\\\":\\\"Tessaly\\\"}\"\n");
    // Response headers number their fields differently from request headers: 3 is the status and 4
    // the progress, which moves the version from 3 to 5.
    const PTSLResponse response{PTSLResponseHeader{.taskId = "T-2",
                                                   .command = PTSLCommand::exportMix,
                                                   .status = PTSLTaskStatus::inProgress,
                                                   .progress = 7,
                                                   .version = 5,
                                                   .versionMinor = 3,
                                                   .versionRevision = 4,
                                                   .versionedHeaderJSON = "h"},
                                "b", "e"};
    EXPECT_EQ(decodeRaw(PTSLProtobuf::encode(response)), "1 {\n"
                                                         "  1: \"T-2\"\n"
                                                         "  2: 28\n"
                                                         "  3: 2\n"
                                                         "  4: 7\n"
                                                         "  5: 5\n"
                                                         "  6: 3\n"
                                                         "  7: 4\n"
                                                         "  8: \"h\"\n"
                                                         "}\n"
                                                         "2: \"b\"\n"
                                                         "3: \"e\"\n");
}

TEST(PTSLProtobuf, ResponseDecodingIsLenient) {
    EXPECT_EQ(PTSLProtobuf::decodeResponse(Bytes{}), PTSLResponse{});
    struct Case {
        const char* name;
        // The header's own bytes, without the tag and length that the loop puts in front.
        Bytes header;
        PTSLCommand command;
        PTSLTaskStatus status;
    };
    // Status 7, 9 and -1 read as failedWithBadErrorResponse, while 6 still has a case of its own.
    // An absent status is queued. A command number without a case, such as 60, and an absent one
    // both become hostReadyCheck.
    const Case cases[] = {
        {"status 9", bytesOf({0x10, 0x0D, 0x18, 0x09}), PTSLCommand::hostReadyCheck,
         PTSLTaskStatus::failedWithBadErrorResponse},
        {"status 7", bytesOf({0x18, 0x07}), PTSLCommand::hostReadyCheck,
         PTSLTaskStatus::failedWithBadErrorResponse},
        {"status 6", bytesOf({0x18, 0x06}), PTSLCommand::hostReadyCheck,
         PTSLTaskStatus::completedWithBadResponse},
        {"negative status", bytesOf({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         PTSLCommand::hostReadyCheck, PTSLTaskStatus::failedWithBadErrorResponse},
        {"command id 60", bytesOf({0x10, 60, 0x18, 0x03}), PTSLCommand::hostReadyCheck,
         PTSLTaskStatus::completed},
        {"no command field", bytesOf({0x18, 0x03}), PTSLCommand::hostReadyCheck, PTSLTaskStatus::completed},
        {"command 3", bytesOf({0x10, 0x03}), PTSLCommand::getTrackList, PTSLTaskStatus::queued},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is written as a single byte, which holds for headers shorter than 128 bytes;
        // the longest here has 11.
        const auto response =
            PTSLProtobuf::decodeResponse(cat(bytesOf({0x0A, static_cast<int>(c.header.size())}), c.header));
        EXPECT_EQ(response.header.command, c.command);
        EXPECT_EQ(response.header.status, c.status);
    }

    // Two headers: the second replaces the first entirely.
    const auto twice =
        PTSLProtobuf::decodeResponse(bytesOf({0x0A, 0x04, 0x0A, 0x02, 'a', 'b', 0x0A, 0x02, 0x20, 0x05}));
    // Standard protobuf parsers merge a repeated message field, which would have kept "ab" from
    // the first header.
    EXPECT_EQ(twice.header.taskId, "");
    EXPECT_EQ(twice.header.progress, 5);

    // A text field sent as a varint is empty; a number field sent length-delimited is 0;
    // unknown fields of every wire type are skipped.
    const auto mixed =
        PTSLProtobuf::decodeResponse(cat(bytesOf({0x0A, 0x06, 0x08, 0x07, 0x22, 0x02, 'x',  'y', 0x21, 1, 2,
                                                  3,    4,    5,    6,    7,    8,    0x2D, 1,   2,    3, 4}),
                                         cat(bytesOf({0x12, 0x03, 'a'}), bytesOf({0xFF, 'b'}))));
    // 0x08 is the task id's field number with the varint wire type, and 0x22 the progress field's
    // with a length, so neither value is used.
    EXPECT_EQ(mixed.header.taskId, "");
    EXPECT_EQ(mixed.header.progress, 0);
    // The stray 0xFF in the body becomes U+FFFD. The literal is split because a "b" directly after
    // \xBD would be read as another hex digit.
    EXPECT_EQ(mixed.bodyJSON, "a\xEF\xBF\xBD"
                              "b");
}

TEST(PTSLProtobuf, RequestDecodingDefaults) {
    // Only a body in field 2: with no header at all, the command falls back to hostReadyCheck.
    const PTSLRequest bare = PTSLProtobuf::decodeRequest(text("\x12\x02{}"));
    EXPECT_EQ(bare.header.command, PTSLCommand::hostReadyCheck);
    EXPECT_EQ(bare.header.version, 5);
    EXPECT_EQ(bare.bodyJSON, "{}");
    // Here the header exists but holds just an empty session id. A missing command then means
    // number 0, createSession, whereas a missing version still means 5.
    const PTSLRequest noCommand = PTSLProtobuf::decodeRequest(bytesOf({0x0A, 0x02, 0x22, 0x00}));
    EXPECT_EQ(noCommand.header.command, PTSLCommand::createSession);
    EXPECT_EQ(noCommand.header.version, 5);
    EXPECT_EQ(PTSLProtobuf::decodeRequest(bytesOf({0x0A, 0x02, 0x10, 60})).header.command,
              PTSLCommand::hostReadyCheck);
}

TEST(PTSLProtobuf, BrokenBytesFailWithTheReadersError) {
    struct Case {
        const char* name;
        Bytes bytes;
        ProtoWireError error;
    };
    // A length of 5 with one byte left is truncated, inside the header as well as outside. 0x0B is
    // field 1 with wire type 3, a group. The long varint still has its continuation bit set in the
    // tenth byte, the last one a 64-bit value may use.
    const Case cases[] = {
        {"outer truncated", bytesOf({0x12, 0x05, 'a'}), ProtoWireError::truncated()},
        {"header truncated", bytesOf({0x0A, 0x02, 0x0A, 0x05}), ProtoWireError::truncated()},
        {"header group", bytesOf({0x0A, 0x01, 0x0B}), ProtoWireError::badWireType(3)},
        {"outer bad varint", bytesOf({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}),
         ProtoWireError::badVarint()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool asRequest : {false, true}) {
            try {
                if (asRequest)
                    PTSLProtobuf::decodeRequest(c.bytes);
                else
                    PTSLProtobuf::decodeResponse(c.bytes);
                // ADD_FAILURE lets the loop go on to the other decoder and the remaining rows.
                ADD_FAILURE() << "no error";
            } catch (const ProtoWireError& error) {
                EXPECT_EQ(error, c.error);
            }
        }
    }
}
