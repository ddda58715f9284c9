/*
 * Joins a streamed response to the decoder: lines are pulled one by one, the parser gathers them
 * into events, and the resulting frames go into the sink.
 */
#include "platform/devices/AgentTransport.hpp"

#include "platform/devices/AgentStreamDecoder.hpp"
#include "platform/foundation/SSEFrameParser.hpp"


namespace KeloAPIKit {

void AgentTransport::play(HTTPStreamResponse& response, Sink& sink) {
    const std::stop_token stop = sink.stopToken();
    SSEFrameParser parser;
    // The data of the next complete event; nullopt once the body has ended.
    const auto nextData = [&]() -> std::optional<std::string> {
        // A line that completes no event yields nothing, so reading goes on; the parser sits
        // outside the lambda to keep its state between calls.
        while (std::optional<std::string> line = response.lines.next(stop))
            if (std::optional<SSEFrame> frame = parser.feed(*line)) return std::move(frame->data);
        return std::nullopt;
    };
    AgentStreamDecoder::play(
        response.status, nextData, [&](const AgentStreamEvent& event) { return sink.push(event); }, stop);
}

AgentTransport::Events AgentTransport::stream(HTTPStreamResponse response) {
    return onThread([response = std::move(response)](Sink& sink) mutable { play(response, sink); });
}

} // namespace KeloAPIKit
