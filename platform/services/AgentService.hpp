#pragma once

namespace KeloAPIKit {

/// The platform's service for the agent chat, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class AgentService {
public:
    virtual ~AgentService() = default;
};

} // namespace KeloAPIKit
