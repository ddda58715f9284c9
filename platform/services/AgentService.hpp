#pragma once

#include "platform/devices/AgentRequestBody.hpp"
#include "platform/devices/AgentStreamEvent.hpp"
#include "support/concurrency/Channel.hpp"

namespace KeloAPIKit {

/// The agent chat of a back end (live, in memory or unavailable). Held as std::shared_ptr; any
/// thread, concurrently.
class AgentService {
public:
    using Events = Support::Channel<AgentStreamEvent>::Receiver;

    virtual ~AgentService() = default;

    /// Returns at once with the answer's events; never throws and never blocks. Every failure
    /// arrives as an event, and the stream always ends. Dropping the stream stops the work
    /// behind it (and closes its connection) without a further event.
    virtual Events stream(const AgentRequestBody& body) = 0;
};

} // namespace KeloAPIKit
