/*
 * Plays one agent answer as a series of events: the status is judged first, then a loop pulls
 * data, decodes it and hands on each frame until something ends the answer. Calls to `deliver` are
 * made one after another on the calling thread.
 */
#include "platform/devices/AgentStreamDecoder.hpp"

#include "platform/foundation/KeloError.hpp"

#include <exception>

namespace KeloAPIKit {

std::optional<AgentWireFrame> AgentStreamDecoder::decode(std::string_view data) {
    // Tested before parsing, because this marker is not JSON and would otherwise be skipped,
    // leaving the answer to end as interrupted.
    if (data == "[DONE]") return AgentWireFrame{AgentWireFrame::Done{}};
    return AgentWireFrame::parse(data);
}

AgentRejection AgentStreamDecoder::rejection(int status) {
    if (status == 401) return AgentRejection{AgentRejection::AuthExpired{}};
    return AgentRejection{AgentRejection::HTTP{status}};
}

void AgentStreamDecoder::play(int status, const std::function<std::optional<std::string>()>& nextData,
                              const std::function<bool(const AgentStreamEvent&)>& deliver, std::stop_token stop) {
    if (status < 200 || status > 299) {
        deliver(AgentStreamEvent{rejection(status)});
        return;
    }
    try {
        for (;;) {
            if (stop.stop_requested()) return;
            const std::optional<std::string> data = nextData();
            if (!data) break;
            const std::optional<AgentWireFrame> frame = decode(*data);
            if (!frame) continue;
            if (!deliver(AgentStreamEvent{*frame})) return;
            if (frame->isTerminal()) return;
        }
    } catch (...) {
        const KeloError failure = KeloError::from(std::current_exception());
        // The stop is asked for again because it may arrive during a read and surface as some
        // other failure.
        if (failure.isCancelled() || stop.stop_requested()) return;
        // The interruption follows only if the consumer took the rejection.
        if (deliver(AgentStreamEvent{AgentRejection{AgentRejection::Transport{failure.description()}}}))
            deliver(AgentStreamEvent{AgentStreamEvent::Interrupted{}});
        return;
    }
    if (!stop.stop_requested()) deliver(AgentStreamEvent{AgentStreamEvent::Interrupted{}});
}

} // namespace KeloAPIKit
