/*
 * Checks that the fallback agent service answers a request with a stream of exactly one event, a
 * 404 rejection.
 */
#include "platform/fallbacks/UnavailableAgentService.hpp"
#include "platform/testing/AgentEventText.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(UnavailableAgentServiceTest, EveryRequestIsOneNotFoundRejection) {
    UnavailableAgentService agent;
    AgentRequestBody asked;
    asked.messages.push_back({"user", "hi", std::nullopt});
    asked.conversationId = "c1";
    // A blank body and a filled one must give the same result, so the content cannot matter.
    for (const AgentRequestBody& body : {AgentRequestBody{}, asked}) {
        AgentService::Events events = agent.stream(body);
        EXPECT_EQ(KeloAPIKitTest::allEventTexts(events), std::vector<std::string>{"rejected http 404"});
    }
}

} // namespace
} // namespace KeloAPIKit
