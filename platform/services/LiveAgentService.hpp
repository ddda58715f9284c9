#pragma once

#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/LiveService.hpp"
#include "platform/services/AgentService.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// AgentService over the platform's HTTP API: one POST of the request body on the back end's
/// stream transport with the stored access token as it is (expired or not), read as
/// AgentTransport reads it. A 401 is answered by one refresh through the client's gate and one
/// repeat, whose answer then counts whatever it is; any other refusal is its rejection alone.
/// A request that cannot be sent gives a transport rejection and `interrupted`.
class LiveAgentService final : public LiveStreamingService<AgentService> {
public:
    using LiveStreamingService::LiveStreamingService;

    /// The request runs on a thread of its own; dropping the events cancels it, also before the
    /// answer's head arrived, without a further event.
    Events stream(const AgentRequestBody& body) override;

    /// POST "/api/chat/ilko/agent" with "Accept: text/event-stream", the JSON content type, the
    /// bearer token when there is one, and no time-out of its own (the transport's applies).
    static HTTPRequest makeRequest(const std::optional<std::string>& accessToken, const KeloEnvironment& environment,
                                   std::string body);
};

} // namespace KeloAPIKit
