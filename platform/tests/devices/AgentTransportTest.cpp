/*
 * Checks the way from the lines of an HTTP body to the agent events a client receives. A test
 * pushes lines into a channel, hands the receiving end to AgentTransport::stream and compares the
 * events that come out as text. It keeps the sending end, so it can leave the body open and later
 * ask whether the transport has let go of it.
 */
#include "platform/devices/AgentTransport.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/testing/AgentEventText.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace AgentTransportTests {

using KeloAPIKitTest::allEventTexts;
using Texts = std::vector<std::string>;

// The sender is held beside the events because a body can only be left open, and consumerGone
// asked, while the test still owns its sending end.
struct ScriptedAnswer {
    Support::Channel<std::string>::Sender body;
    AgentTransport::Events events;
};

// An answer of `status` whose body lines are `lines`, ended by `ending` (nullptr: a clean end;
// nothing: left open).
ScriptedAnswer answer(int status, const Texts& lines, std::optional<std::exception_ptr> ending = nullptr) {
    auto [sender, receiver] = Support::Channel<std::string>::make();
    for (const std::string& line : lines)
        sender.push(line);
    // This tests the optional, not the pointer inside it: a nullptr ending is a set optional, so
    // finish is still called and the body ends cleanly.
    if (ending) sender.finish(*ending);
    return {std::move(sender), AgentTransport::stream(HTTPStreamResponse{status, std::move(receiver)})};
}

const std::string delta = R"(data: {"type":"delta","text":"Hel"})";

TEST(AgentTransportTest, TurnsAnAnswersEventsIntoFrames) {
    struct Case {
        const char* name;
        int status;
        Texts lines;
        std::exception_ptr ending;
        Texts events;
    };
    // A blank line completes an event, so a lone data line without one yields no frame and the
    // answer counts as interrupted. Data lines of one event are joined by a line break before
    // decoding: {"type":"delta", and "text":"a"} make one delta. The comment line and the event
    // name add nothing.
    const Case cases[] = {
        {"deltas then [DONE]", 200, {delta, "", R"(data: {"type":"delta","text":"lo"})", "", "data: [DONE]", ""}, nullptr,
         {"delta Hel", "delta lo", "done"}},
        {"data over several lines, a comment and an event name", 200,
         {": keep-alive", "event: answer", R"(data: {"type":"delta",)", R"(data: "text":"a"})", "",
          R"(data: {"type":"done","input_tokens":3})", ""},
         nullptr,
         {"delta a", "done"}},
        {"an event that is no frame is skipped", 200,
         {"data: [done]", "", R"(data: {"type":"Delta","text":"x"})", "", R"(data: {"type":"error"})", ""}, nullptr,
         {"error Unknown error"}},
        {"a body that ends before its end", 200, {delta, "", delta, ""}, nullptr,
         {"delta Hel", "delta Hel", "interrupted"}},
        {"an event without its blank line never completes", 200, {delta}, nullptr, {"interrupted"}},
        {"a dropped connection", 200, {delta, ""}, std::make_exception_ptr(KeloError::offline()),
         {"delta Hel", "rejected transport You're offline.", "interrupted"}},
        {"a read cancelled", 200, {delta, ""}, std::make_exception_ptr(KeloError::transport("cancelled")),
         {"delta Hel"}},
        {"401 is not read", 401, {delta, ""}, nullptr, {"rejected auth expired"}},
        {"503 is not read", 503, {delta, ""}, nullptr, {"rejected http 503"}},
        {"not HTTP", 0, {}, nullptr, {"rejected http 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswer scripted = answer(c.status, c.lines, c.ending);
        EXPECT_EQ(allEventTexts(scripted.events), c.events);
    }
}

TEST(AgentTransportTest, ReadsNoFurtherThanTheEndOfTheAnswer) {
    // The body stays open after [DONE]: the reader lets go of it at once instead of waiting.
    ScriptedAnswer scripted = answer(200, {delta, "", "data: [DONE]", "", delta, ""}, std::nullopt);
    EXPECT_EQ(allEventTexts(scripted.events), (Texts{"delta Hel", "done"}));
    // Letting go of the body is not tied to the delivery of the last event, so it is waited for
    // instead of being checked once.
    EXPECT_TRUE(SupportTest::eventually([&] { return scripted.body.consumerGone(); }));
}

TEST(AgentTransportTest, DroppingTheEventsStopsReadingWithoutAFurtherEvent) {
    ScriptedAnswer scripted = answer(200, {delta, ""}, std::nullopt);
    // Taking one event first shows that the stream is running before it is dropped.
    EXPECT_EQ(KeloAPIKitTest::eventText(*KeloAPIKitTest::nextWithin(scripted.events)), "delta Hel");
    { AgentTransport::Events dropped = std::move(scripted.events); }
    // The scope above destroyed the events while the body was still open and had nothing more to
    // give. With no events left to inspect, the lost consumer is the sign that reading stopped.
    EXPECT_TRUE(SupportTest::eventually([&] { return scripted.body.consumerGone(); }));
}

} // namespace AgentTransportTests
} // namespace KeloAPIKit
