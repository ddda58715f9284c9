/*
 * Feeds event-stream lines one at a time to SSEFrameParser and compares the frames that come out
 * with the expected ones. The table test covers the line rules with a default parser; the second
 * test gives the parser a limit of 10 bytes and checks both the length of a single line and the
 * data gathered for one frame. Both go through parse, which collects whatever feed returns.
 */
#include "platform/foundation/SSEFrameParser.hpp"

#include "platform/foundation/KeloError.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace KeloAPIKit {
namespace {

// The parser is taken by value, so a call starts with no half-read frame unless the caller passes
// one in. Lines come without their line end, and an exception from feed leaves through here with
// the collected frames lost.
std::vector<SSEFrame> parse(const std::vector<std::string>& lines, SSEFrameParser parser = SSEFrameParser()) {
    std::vector<SSEFrame> frames;
    for (const auto& line : lines)
        if (auto frame = parser.feed(line)) frames.push_back(*frame);
    return frames;
}

TEST(SSEFrameParserTest, FollowsTheEventStreamRules) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<SSEFrame> expected;
    };
    const Case cases[] = {
        {"named event, data joined by LF", {"event: update", "data: a", "data: b", ""}, {{"update", "a\nb"}}},
        {"unnamed event is a message", {"data: x", ""}, {{"message", "x"}}},
        {"no space after the colon", {"data:x", ""}, {{"message", "x"}}},
        {"only one leading space dropped", {"data:  x", ""}, {{"message", " x"}}},
        {"field without a colon has an empty value", {"data", ""}, {{"message", ""}}},
        {"empty data lines still join", {"data", "data", ""}, {{"message", "\n"}}},
        {"value split at the first colon only", {"data: a: b", ""}, {{"message", "a: b"}}},
        {"comment, id, retry and unknown fields change nothing",
         {": keep-alive", "id: 7", "retry: 10", "colour: red", "data: z", ""},
         {{"message", "z"}}},
        {"field names are case-sensitive", {"Data: x", "EVENT: y", ""}, {}},
        {"empty line resets a name without data", {"event: a", "", "data: y", ""}, {{"message", "y"}}},
        {"empty event name means message", {"event:", "data: q", ""}, {{"message", "q"}}},
        {"later event line wins", {"event: a", "event: b", "data: d", ""}, {{"b", "d"}}},
        {"blank lines alone yield nothing", {"", "", ":c", ""}, {}},
        {"unterminated frame is not delivered", {"data: open"}, {}},
        {"frames follow one another", {"data: 1", "", "event: e", "data: 2", ""}, {{"message", "1"}, {"e", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.lines), c.expected);
    }
}

TEST(SSEFrameParserTest, ALineOrAFramePastTheLimitFails) {
    const KeloError tooLong = KeloError::transport("the event stream sent a line that is too long");
    // "data: 1234" is exactly 10 bytes, so a line as long as the limit is still allowed.
    EXPECT_EQ(parse({"data: 1234", ""}, SSEFrameParser(10)), (std::vector<SSEFrame>{{"message", "1234"}}));
    try {
        parse({"data: 12345"}, SSEFrameParser(10));
        ADD_FAILURE() << "an 11-byte line passed a limit of 10";
    } catch (const KeloError& error) {
        EXPECT_EQ(error, tooLong);
    }
    try {
        parse({"data:12345", "data:12345"}, SSEFrameParser(10)); // 5 + LF + 5 = 11 bytes of data
        ADD_FAILURE() << "11 bytes of frame data passed a limit of 10";
    } catch (const KeloError& error) {
        EXPECT_EQ(error, tooLong);
    }
    // Here the joined data is 4 + LF + 5 = 10 bytes and the longer line is 10 bytes too, so both
    // checks are met exactly and the frame arrives.
    EXPECT_EQ(parse({"data:1234", "data:12345", ""}, SSEFrameParser(10)),
              (std::vector<SSEFrame>{{"message", "1234\n12345"}}));
}

} // namespace
} // namespace KeloAPIKit
