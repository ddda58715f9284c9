#pragma once

#include "platform/foundation/LiveWebSocket.hpp"
#include "platform/foundation/WebSocketTransport.hpp"

namespace KeloAPIKit {

/// Opens each web socket as a LiveWebSocket with a thread of its own, which ends with the
/// connection. Any thread.
class LiveWebSocketTransport final : public WebSocketTransport {
public:
    /// Seconds the opening (and the closing) may take when the request names no time-out.
    explicit LiveWebSocketTransport(double requestTimeout = 60) : requestTimeout_(requestTimeout) {}

    std::shared_ptr<WebSocketConnection> connect(const HTTPRequest& request) override {
        return LiveWebSocket::open(request.url, request.headers, request.timeout.value_or(requestTimeout_));
    }

    double requestTimeout() const { return requestTimeout_; }

private:
    double requestTimeout_;
};

} // namespace KeloAPIKit
