#pragma once

#include "platform/services/AgentService.hpp"

namespace KeloAPIKit {

/// The agent chat of a back end without an agent: every request's stream holds the one event
/// rejected(http(404)) and ends; the body is not looked at. Stateless; any thread.
class UnavailableAgentService final : public AgentService {
public:
    Events stream(const AgentRequestBody& body) override;
};

} // namespace KeloAPIKit
