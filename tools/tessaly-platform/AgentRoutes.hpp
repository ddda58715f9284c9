#pragma once

#include "platform/services/AgentService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <functional>
#include <memory>
#include <stop_token>

namespace TessalyPlatform {

/// The agent chat and what its stream needs from the server.
struct AgentServices {
    std::shared_ptr<KeloAPIKit::AgentService> agent;
    /// Stopped at the server's next heartbeat or when it stops.
    std::function<std::stop_token()> nextBeat;
    /// True once the server is winding down.
    std::function<bool()> stopping;
};

/// Adds the authorised agent chat: the request body read as the agent's request, answered as
/// server-sent events, one `data:` line of JSON per frame, with "[DONE]" after the frame that
/// ends the answer. A refusal of the agent before its first frame is the route's refusal (an
/// expired sign-in 401, a refusal with a status that status, a failure to reach it 502).
/// A stream that ends early, or the server stopping, ends the body without "[DONE]"; a reader
/// that hung up is noticed at the next write, a heartbeat comment at the latest.
void addAgentRoutes(httplib::Server& server, const Serve& serve, AgentServices services);

} // namespace TessalyPlatform
