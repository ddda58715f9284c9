/*
 * Tests the splitter that turns a byte stream into text lines, whatever the chunk borders are.
 * Bytes go in through feed, which appends finished lines to the caller's vector, and finish hands
 * out an unterminated rest. The same inputs run at several chunk sizes, because a border may fall
 * inside a CRLF or a multi-byte character. A length limit makes an overlong line a transport
 * error.
 */
#include "platform/foundation/LineSplitter.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;

// Plays a whole stream through one splitter in pieces of the given size; substr shortens the last
// piece. For empty input the loop does not run and finish has nothing to give, so the result is
// empty.
std::vector<std::string> split(std::string_view bytes, std::size_t chunk, std::size_t limit = LineSplitter::defaultLimit) {
    LineSplitter splitter(limit);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        splitter.feed(bytes.substr(at, chunk), lines);
    if (auto last = splitter.finish()) lines.push_back(std::move(*last));
    return lines;
}

TEST(LineSplitterTest, OnlyLineFeedEndsALineAndOnlyTheCarriageReturnBeforeItGoes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A line feed ends a line rather than separating two: "x\n" gives one line, not an extra empty
    // one. The literals are split after some hex escapes because a following b or e would be read
    // as another hex digit.
    const Case cases[] = {
        {"CRLF, LF, empty line, unterminated end", "a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"two CRs before LF keep one", "a\r\r\n", {"a\r"}},
        {"CR inside a line stays", "a\rb\n", {"a\rb"}},
        {"final line keeps its CR", "x\r", {"x\r"}},
        {"ends right after LF", "x\n", {"x"}},
        {"nothing", "", {}},
        {"lone LF", "\n", {""}},
        {"invalid UTF-8 becomes U+FFFD", "a\xff" "b\n\xc3\n", {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD"}},
        {"valid UTF-8 kept", "gr\xC3\xBC\xC3\x9F" "e\n", {"gr\xC3\xBC\xC3\x9F" "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(split(c.bytes, chunk), c.lines);
        }
    }
}

TEST(LineSplitterTest, AnIllFormedSequenceSplitAcrossChunksIsRepairedAsOne) {
    // The two bytes of "ü" arrive in separate chunks and must not become two replacement marks.
    EXPECT_EQ(split("\xC3\xBC\n", 1), std::vector<std::string>{"\xC3\xBC"});
}

TEST(LineSplitterTest, ALineLongerThanTheLimitIsAnError) {
    struct Case {
        const char* name;
        std::string bytes;
        bool tooLong;
    };
    // The limit counts the line without its terminator, so the CR before an LF is free.
    const Case cases[] = {
        {"at the limit", "abcd\n", false},
        {"at the limit with CRLF", "abcd\r\n", false},
        {"one over", "abcde\n", true},
        {"one over before a CR", "abcde\r\n", true},
        {"a CR that stays counts", "abcd\rx\n", true},
        {"unterminated at the limit", "abcd", false},
        {"unterminated CR over the limit", "abcd\r", true},
        {"never terminated", "abcdefghij", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In one-byte chunks the CR of "abcd\r\n" arrives as a fifth byte against a limit of 4.
        // The splitter must wait for the next byte before it fails, since an LF would make that CR
        // free.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            SCOPED_TRACE(chunk);
            const auto error = keloErrorOf([&] { return split(c.bytes, chunk, 4); });
            if (c.tooLong)
                EXPECT_EQ(error, KeloError::transport("the server sent a line that is too long"));
            else
                EXPECT_EQ(error, std::nullopt);
        }
    }
}

TEST(LineSplitterTest, LinesBeforeAnOverlongOneAreKept) {
    LineSplitter splitter(4);
    std::vector<std::string> lines;
    // All of this arrives in one feed: "ok" and the four bytes of "fine" fit, then the eight of
    // "too long" throw. The finished lines must already be in the caller's vector by then.
    EXPECT_TRUE(keloErrorOf([&] { splitter.feed("ok\r\nfine\ntoo long\nnever", lines); }));
    EXPECT_EQ(lines, (std::vector<std::string>{"ok", "fine"}));
}

} // namespace
} // namespace KeloAPIKit
