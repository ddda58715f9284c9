#pragma once

#include "platform/services/AgentService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// AgentService over the platform's HTTP API through the back end's client and its stream on the back end's stream transport.
class LiveAgentService final : public LiveStreamingService<AgentService> {
public:
    using LiveStreamingService::LiveStreamingService;
};

} // namespace KeloAPIKit
