/*
 * Plays the event streams of the in-memory agent service to their end and compares them as short
 * lines of text. The tests cover the echo answer, a seeded script, a seeded rejection and missing
 * credentials. Conversation ids and recorded runs live in the shared MemoryState, so the numbers
 * expected late in a test depend on every stream started before it.
 */
#include "platform/memory/MemoryAgentService.hpp"

#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <stop_token>

namespace KeloAPIKit {
namespace MemoryAgentServiceTests {

using KeloAPIKitTest::MemoryServiceFixture;

// Every event of a stream until it ends, compactly: "conv conv-121", "delta  word",
// "done 5/5 standard", "rejected".
std::vector<std::string> played(MemoryAgentService::Events events) {
    std::vector<std::string> seen;
    // An empty optional marks the end of the stream. The default stop token can never ask for a
    // stop, so the loop ends only when the stream itself does.
    while (auto event = events.next(std::stop_token())) {
        if (std::holds_alternative<AgentRejection>(event->event)) {
            seen.push_back("rejected");
            continue;
        }
        const auto* frame = std::get_if<AgentWireFrame>(&event->event);
        if (!frame) {
            seen.push_back("interrupted");
            continue;
        }
        // The text is appended as it came, so a word sent with its leading space shows up as two
        // spaces after "delta".
        if (const auto* delta = std::get_if<AgentWireFrame::Delta>(&frame->payload)) seen.push_back("delta " + delta->text);
        else if (const auto* id = std::get_if<AgentWireFrame::ConversationId>(&frame->payload)) seen.push_back("conv " + id->id);
        else if (const auto* done = std::get_if<AgentWireFrame::Done>(&frame->payload)) {
            // A missing token count prints as -1, which keeps it apart from a real count of 0.
            seen.push_back("done " + std::to_string(done->inputTokens.value_or(-1)) + "/" +
                           std::to_string(done->outputTokens.value_or(-1)) + " " + done->strategy);
        } else if (const auto* error = std::get_if<AgentWireFrame::Error>(&frame->payload)) seen.push_back("error " + error->message);
        else seen.push_back("other");
    }
    return seen;
}

// Leaving out the conversation makes the service issue an id and send it as the first frame, while
// a given one such as "c-1" produces no such frame. Without a strategy the done frame says
// "standard".
AgentRequestBody request(std::vector<AgentChatMessage> messages, std::optional<std::string> conversation = std::nullopt,
                         std::optional<std::string> strategy = std::nullopt) {
    AgentRequestBody body;
    body.messages = std::move(messages);
    body.conversationId = std::move(conversation);
    body.strategy = std::move(strategy);
    return body;
}

TEST(MemoryAgentServiceTest, TheEchoRepeatsTheLastUserMessageWordByWord) {
    MemoryServiceFixture fixture;
    MemoryAgentService agent(fixture.state, fixture.credentials);
    // Ids start at 101, so nineteen calls use 101 to 119. The counter is shared by all prefixes,
    // which is why "x-120" is followed by "conv-121".
    for (int i = 0; i < 19; ++i) fixture.state->nextId("x"); // the counter at 119
    EXPECT_EQ(fixture.state->nextId("x"), "x-120");
    // Four words, 23 characters.
    const auto seen = played(agent.stream(request({{"user", "Balance the vocals more", {}}})));
    // The done frame gives input as the characters divided by four, rounded down, so 23 gives 5.
    // Output counts the deltas: the opening "Keloy:" and four words make 5.
    EXPECT_EQ(seen, (std::vector<std::string>{"conv conv-121", "delta Keloy:", "delta  Balance", "delta  the",
                                              "delta  vocals", "delta  more", "done 5/5 standard"}));
}

TEST(MemoryAgentServiceTest, ScriptsRejectionsAndTheRecordOfRequests) {
    struct Case {
        const char* name;
        AgentRequestBody body;
        std::vector<std::string> expected;
    };
    // The same sums hold here: "seven c" has 7 characters and gives 1, and "abc" gives 0. Spaces
    // count towards the length but make no words, so "  a   b " gives 8 / 4 = 2 for input and 3
    // for output.
    const Case cases[] = {
        {"the last user message, other roles skipped",
         request({{"user", "first", {}}, {"user", "seven c", {}}, {"assistant", "ignored words", {}}}, "c-1", "deep"),
         {"delta Keloy:", "delta  seven", "delta  c", "done 1/3 deep"}},
        {"runs of spaces make no words", request({{"user", "  a   b ", {}}}, "c-1"),
         {"delta Keloy:", "delta  a", "delta  b", "done 2/3 standard"}},
        {"no user message", request({{"system", "be brief", {}}}, "c-1"), {"delta Keloy:", "done 0/1 standard"}},
        {"three characters", request({{"User", "no", {}}, {"user", "abc", {}}}, "c-1"),
         {"delta Keloy:", "delta  abc", "done 0/2 standard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryServiceFixture fixture;
        EXPECT_EQ(played(MemoryAgentService(fixture.state, fixture.credentials).stream(c.body)), c.expected);
    }

    MemoryServiceFixture fixture;
    MemoryAgentService agent(fixture.state, fixture.credentials);
    EXPECT_EQ(played(agent.stream(request({}))).front(), "conv conv-101");
    EXPECT_EQ(played(agent.stream(request({}))).front(), "conv conv-102");

    // A seeded script plays verbatim and stops after an error frame.
    fixture.state->withSeed([](MemorySeed& seed) {
        seed.agentScript = std::vector<AgentWireFrame>{{AgentWireFrame::Delta{"one"}},
                                                       {AgentWireFrame::Error{"boom"}},
                                                       {AgentWireFrame::Delta{"never"}}};
    });
    EXPECT_EQ(played(agent.stream(request({{"user", "hi", {}}}, "c-1"))),
              (std::vector<std::string>{"delta one", "error boom"}));
    // A script that is present but empty still replaces the echo, so nothing follows the
    // conversation id. That id is 103 because the scripted run before it named its own
    // conversation and used no number.
    fixture.state->withSeed([](MemorySeed& seed) { seed.agentScript = std::vector<AgentWireFrame>{}; });
    EXPECT_EQ(played(agent.stream(request({}))), (std::vector<std::string>{"conv conv-103"}));
    // Four runs so far: two with no messages, the script with an error, and the empty script.
    EXPECT_EQ(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.agentRuns.size(); }), 4u);

    // A seeded rejection answers alone and records nothing; so does a missing pair, first.
    fixture.state->withSeed([](MemorySeed& seed) { seed.agentRejection = AgentRejection{AgentRejection::HTTP{503}}; });
    auto rejected = agent.stream(request({}));
    const auto event = rejected.next(std::stop_token());
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<AgentRejection>(event->event), (AgentRejection{AgentRejection::HTTP{503}}));
    EXPECT_EQ(rejected.next(std::stop_token()), std::nullopt);
    // The service is a temporary that is gone after this statement, so the stream has to work
    // without it. The seeded 503 is still in place, and getting AuthExpired instead shows that the
    // credentials are looked at first.
    auto signedOut = MemoryAgentService(fixture.state, fixture.signedOut).stream(request({}));
    const auto expired = signedOut.next(std::stop_token());
    ASSERT_TRUE(expired);
    EXPECT_EQ(std::get<AgentRejection>(expired->event), (AgentRejection{AgentRejection::AuthExpired{}}));
    EXPECT_EQ(signedOut.next(std::stop_token()), std::nullopt);
    EXPECT_EQ(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.agentRuns.size(); }), 4u);
    // Conversations took 101 to 103, so neither rejected stream used up an id.
    EXPECT_EQ(fixture.state->nextId("x"), "x-104");
}

} // namespace MemoryAgentServiceTests
} // namespace KeloAPIKit
