#pragma once

#include "platform/devices/AgentStreamEvent.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// From the agent's server-sent events to frames and events. Pure and stateless: any thread.
struct AgentStreamDecoder {
    /// The frame of one event's data: "[DONE]" exactly is Done without counts or strategy,
    /// anything else a JSON frame; nullopt for data that is no frame.
    static std::optional<AgentWireFrame> decode(std::string_view data);

    /// The rejection of a status outside 2xx: 401 is AuthExpired, any other HTTP.
    static AgentRejection rejection(int status);

    /// Plays one answer into `deliver`, in order, and returns when the answer has ended:
    /// a status outside 2xx gives its rejection alone (no data is read); otherwise each
    /// event data from `nextData` that decodes is delivered as a frame, and the answer ends
    /// after a terminal frame (nothing more is read), with Interrupted when the data ends
    /// (`nextData` gives nullopt) first, or with a transport rejection and Interrupted when
    /// `nextData` throws. A stop request or a cancellation thrown by `nextData`, and
    /// `deliver` answering false (the consumer is gone), end it without a further event.
    static void play(int status, const std::function<std::optional<std::string>()>& nextData,
                     const std::function<bool(const AgentStreamEvent&)>& deliver, std::stop_token stop);
};

} // namespace KeloAPIKit
