#include "tools/tessaly-platform/PlatformServer.hpp"
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/testing/AgentEventText.hpp"
#include "platform/testing/NextWithin.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>

#include <string>
#include <vector>

using namespace KeloAPIKit;
using KeloAPIKitTest::allEventTexts;
using KeloAPIKitTest::nextWithin;
using TessalyPlatformTest::LiveClient;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

using Frame = AgentWireFrame;

AgentRequestBody ask(const std::string& text, std::optional<std::string> conversation = std::nullopt) {
    AgentRequestBody body;
    body.messages = {AgentChatMessage{"user", text, std::nullopt}};
    body.conversationId = std::move(conversation);
    return body;
}

std::vector<AgentStreamEvent> allEvents(AgentService::Events& events) {
    std::vector<AgentStreamEvent> all;
    while (auto event = nextWithin(events))
        all.push_back(std::move(*event));
    return all;
}

AgentStreamEvent frame(Frame::Payload payload) {
    return AgentStreamEvent{Frame{std::move(payload)}};
}

// A server in this process, so a test can seed what its agent does, and a signed-in client.
class AgentRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        live.emplace(server.baseURL());
        live->signIn();
    }
    // The client and its streams go first, so no worker waits on an idle connection while the
    // server winds down.
    void TearDown() override {
        live.reset();
        server.stop();
    }

    void seedAgent(std::optional<std::vector<Frame>> script,
                   std::optional<AgentRejection> rejection = std::nullopt) {
        server.backend().state()->withSeed([&](MemorySeed& seed) {
            seed.agentScript = std::move(script);
            seed.agentRejection = std::move(rejection);
        });
    }

    TessalyPlatform::PlatformServer server{TessalyPlatform::ServerOptions{}};
    std::optional<LiveClient> live;
};

TEST_F(PlatformProgramTest, AChatIsStreamedWordByWordToItsEnd) {
    live.signIn();
    auto agent = live.backend.agent();

    auto events = agent->stream(ask("Print the stems"));
    const auto answer = allEvents(events);
    std::vector<std::string> texts;
    for (const auto& event : answer)
        texts.push_back(KeloAPIKitTest::eventText(event));
    // The server tags its ids with a mark of its run, after the counter value.
    ASSERT_FALSE(texts.empty());
    std::smatch conversation;
    ASSERT_TRUE(std::regex_match(texts[0], conversation, std::regex("conversation (conv-103-[0-9a-f]{16})")))
        << texts[0];
    const std::string id = conversation[1].str();
    EXPECT_EQ(texts, (std::vector<std::string>{"conversation " + id, "delta Keloy:", "delta  Print", "delta  the",
                                               "delta  stems", "done"}));
    // The usage travels with the end; nothing follows it, not even an interruption.
    EXPECT_EQ(answer.back(), frame(Frame::Done{3, 4, "standard"}));

    // A conversation under way gets no new id.
    auto followUp = agent->stream(ask("Again", id));
    EXPECT_EQ(allEventTexts(followUp), (std::vector<std::string>{"delta Keloy:", "delta  Again", "done"}));
}

TEST_F(AgentRoutes, EveryFrameKindArrivesAsTheAgentPlayedIt) {
    struct Case {
        const char* name;
        std::vector<Frame> script;
        bool interrupted;
    };
    const Case cases[] = {
        {"every kind, ended with its usage",
         {{Frame::Delta{"Bounce \"stems\" / 24-bit ✓"}},
          {Frame::ToolCall{"call-1", "search_docs"}},
          {Frame::ClientApply{"call-2", "doc-7", "Mix notes", "# Mix notes\n"}},
          {Frame::ClientApply{"call-3", "doc-8", std::nullopt, ""}},
          {Frame::Progress{"Reading the session"}},
          {DocRef{"ref-1", "created", "doc-9", "mix-notes", "Mix notes", "https://kelo.app/d/mix-notes"}},
          {DocRef{"ref-2", "opened", "doc-10", "stems", std::nullopt, "https://kelo.app/d/stems"}},
          {AppRef{"app-1", "Cue sheet", "https://cue.kelo.app", "doc-11"}},
          {AppRef{"app-2", "Draft", std::nullopt, std::nullopt}},
          {AppProposal{"Stem tracker", "stem-tracker", "Track the stems"}},
          {AppReady{"app-3", "Stem tracker", std::nullopt, "doc-12"}},
          {CodeProposal{"src/main.ts", "export {};\n"}},
          {Frame::ConversationId{"conv-old"}},
          {Frame::Done{12, 34, "deep"}}},
         false},
        {"ended by an error", {{Frame::Delta{"Half"}}, {Frame::Error{"The model is overloaded"}}}, false},
        {"an end without counts", {{Frame::Done{std::nullopt, std::nullopt, ""}}}, false},
        {"a script that stops short", {{Frame::Delta{"Half"}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedAgent(c.script);
        auto events = live->backend.agent()->stream(ask("Go on", "conv-1"));
        std::vector<AgentStreamEvent> expected;
        for (const Frame& played : c.script)
            expected.push_back(AgentStreamEvent{played});
        if (c.interrupted) expected.push_back(AgentStreamEvent{AgentStreamEvent::Interrupted{}});
        EXPECT_EQ(allEvents(events), expected);
    }
    // The body arrives as the client wrote it.
    const auto runs =
        server.backend().state()->withRuntime([](const auto& runtime) { return runtime.agentRuns; });
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(), ask("Go on", "conv-1"));
}

TEST_F(AgentRoutes, TheAgentsRefusalsArriveAsItRefuses) {
    struct Case {
        const char* name;
        AgentRejection rejection;
        const char* arrives;
    };
    const Case cases[] = {
        {"a status of its own", {AgentRejection::HTTP{429}}, "rejected http 429"},
        // Not reaching the model is the platform's failure to reach its back end.
        {"a failure to reach it", {AgentRejection::Transport{"the model is offline"}}, "rejected http 502"},
        // Refused again after the client's one refresh.
        {"an expired sign-in", {AgentRejection::AuthExpired{}}, "rejected auth expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedAgent(std::nullopt, c.rejection);
        auto events = live->backend.agent()->stream(ask("Print the stems"));
        EXPECT_EQ(allEventTexts(events), std::vector<std::string>{c.arrives});
    }
    seedAgent(std::nullopt);

    LiveClient stranger(server.baseURL());
    auto refused = stranger.backend.agent()->stream(ask("Print the stems"));
    EXPECT_EQ(allEventTexts(refused), std::vector<std::string>{"rejected auth expired"});

    // A body that is no agent request never reaches the agent.
    httplib::Client raw("127.0.0.1", server.port());
    const httplib::Headers bearer{{"Authorization", "Bearer " + live->store->load()->accessToken}};
    const auto malformed =
        raw.Post("/api/chat/ilko/agent", bearer, R"({"messages":[{"role":"user"}]})", "application/json");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);
    EXPECT_EQ(malformed->body, R"({"error":"invalid_request"})");
}

TEST_F(AgentRoutes, AReaderThatHangsUpEarlyLeavesTheServerAnswering) {
    // Far more than the sockets buffer, so the reader leaves while the answer is still
    // being written.
    seedAgent(std::vector<Frame>(4000, Frame{Frame::Delta{std::string(4096, 'x')}}));
    {
        auto events = live->backend.agent()->stream(ask("Print the stems", "conv-1"));
        const auto first = nextWithin(events);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(KeloAPIKitTest::eventText(*first), "delta " + std::string(4096, 'x'));
    }
    seedAgent(std::nullopt);
    EXPECT_EQ(live->backend.devices()->list({}).size(), 4u);
    auto again = live->backend.agent()->stream(ask("Print", "conv-1"));
    EXPECT_EQ(allEventTexts(again), (std::vector<std::string>{"delta Keloy:", "delta  Print", "done"}));
    // And the server's stop, at the end, returns only once every worker is free again, the
    // one that wrote to the reader that left included.
}

} // namespace
