#include "platform/services/LiveAgentService.hpp"

#include "platform/devices/AgentTransport.hpp"
#include "platform/foundation/KeloError.hpp"

#include <exception>

namespace KeloAPIKit {
namespace {

AgentStreamEvent transportRejection(std::string message) {
    return AgentStreamEvent{AgentRejection{AgentRejection::Transport{std::move(message)}}};
}

struct Call {
    std::shared_ptr<KeloHTTPClient> client;
    std::shared_ptr<HTTPTransport> transport;
    KeloEnvironment environment;
    std::optional<std::string> body;
};

// Sends one attempt; nullopt once its failure is told (or silenced by a cancellation).
std::optional<HTTPStreamResponse> attempt(const Call& call, const std::optional<std::string>& token,
                                          AgentTransport::Sink& sink) {
    const std::stop_token stop = sink.stopToken();
    try {
        return call.transport->stream(LiveAgentService::makeRequest(token, call.environment, *call.body), stop);
    } catch (...) {
        const KeloError failure = KeloError::from(std::current_exception());
        if (!failure.isCancelled() && !stop.stop_requested() && sink.push(transportRejection(failure.description())))
            sink.push(AgentStreamEvent{AgentStreamEvent::Interrupted{}});
        return std::nullopt;
    }
}

void run(const Call& call, AgentTransport::Sink& sink) {
    if (!call.body) {
        sink.push(transportRejection("the request body did not encode"));
        return;
    }
    std::optional<HTTPStreamResponse> response = attempt(call, call.client->accessToken(), sink);
    if (!response) return;
    if (response->status == 401) {
        std::optional<std::string> fresh;
        try {
            fresh = call.client->refreshAccessToken(sink.stopToken());
        } catch (...) {
            // A refresh never throws; only the consumer leaving ends the wait for it early, and
            // then nobody hears anything more. (Nothing may escape this thread.)
            return;
        }
        if (fresh) {
            response.reset(); // closes the refused answer before the repeat
            response = attempt(call, fresh, sink);
            if (!response) return;
        }
    }
    AgentTransport::play(*response, sink);
}

} // namespace

HTTPRequest LiveAgentService::makeRequest(const std::optional<std::string>& accessToken,
                                          const KeloEnvironment& environment, std::string body) {
    HTTPHeaders headers{{"Accept", std::string(AgentTransport::eventStreamType)},
                        {"Content-Type", "application/json"}};
    if (accessToken) headers.emplace("Authorization", "Bearer " + *accessToken);
    return HTTPRequest{"POST", environment.url("/api/chat/ilko/agent"), std::move(headers), std::move(body),
                       std::nullopt};
}

AgentService::Events LiveAgentService::stream(const AgentRequestBody& body) {
    Call call{client_, transport_, client_->environment(), std::nullopt};
    try {
        call.body = body.bodyText();
    } catch (...) {
        // Told as the stream's one event.
    }
    // The call holds the client and the transport itself: its thread may outlive this value.
    return AgentTransport::onThread([call = std::move(call)](AgentTransport::Sink& sink) { run(call, sink); });
}

} // namespace KeloAPIKit
