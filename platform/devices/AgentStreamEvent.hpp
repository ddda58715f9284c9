#pragma once

#include "platform/devices/AgentWireFrame.hpp"

#include <string>
#include <variant>

namespace KeloAPIKit {

/// Why a request got no (complete) answer. Compared by case and payload.
struct AgentRejection {
    /// The platform answered with this status, neither 2xx nor 401.
    struct HTTP {
        int status = 0;
        bool operator==(const HTTP&) const = default;
    };
    /// The request could not be sent or the answer not read; `message` is for the user.
    struct Transport {
        std::string message;
        bool operator==(const Transport&) const = default;
    };
    /// The platform answered 401.
    struct AuthExpired {
        bool operator==(const AuthExpired&) const = default;
    };

    std::variant<HTTP, Transport, AuthExpired> reason;
    bool operator==(const AgentRejection&) const = default;
};

/// One event of an agent stream: a frame of the answer, a rejection (after which only an
/// interruption may follow), or the interruption of an answer that stopped before its end.
struct AgentStreamEvent {
    struct Interrupted {
        bool operator==(const Interrupted&) const = default;
    };

    std::variant<AgentWireFrame, AgentRejection, Interrupted> event;
    bool operator==(const AgentStreamEvent&) const = default;
};

} // namespace KeloAPIKit
