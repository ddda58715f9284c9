/*
 * Delivers the refusal inside the stream rather than throwing, so callers meet it as they read
 * events.
 */
#include "platform/fallbacks/UnavailableAgentService.hpp"

namespace KeloAPIKit {

AgentService::Events UnavailableAgentService::stream(const AgentRequestBody&) {
    auto [sink, events] = Support::Channel<AgentStreamEvent>::make();
    sink.push(AgentStreamEvent{AgentRejection{AgentRejection::HTTP{404}}});
    sink.finish();
    // Return does not move a structured binding by itself, hence the explicit move.
    return std::move(events);
}

} // namespace KeloAPIKit
