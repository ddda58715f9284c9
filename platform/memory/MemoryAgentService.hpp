#pragma once

#include "platform/devices/AgentRequestBody.hpp"
#include "platform/devices/AgentStreamEvent.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/AgentService.hpp"
#include "support/concurrency/Channel.hpp"

#include <memory>

namespace KeloAPIKit {

/// The agent chat of the in-memory back end: instead of a model it plays the seeded frames
/// when there are any, else an echo of the user's last message word by word behind the
/// persona's name, ending with a usage frame. Holds nothing of its own; any thread.
class MemoryAgentService : public AgentService {
public:
    using Events = Support::Channel<AgentStreamEvent>::Receiver;

    MemoryAgentService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Never throws: without a stored token pair the one event is an expired-sign-in
    /// rejection, and a seeded rejection is the one event otherwise. An accepted request is
    /// recorded; without a conversation it first gets a new one ("conv-<n>"). The frames are
    /// played on a thread of their own, which stops before the next frame once the consumer
    /// drops the stream, and after a done or error frame.
    Events stream(const AgentRequestBody& body);

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<CredentialStore> credentials_;
};

} // namespace KeloAPIKit
