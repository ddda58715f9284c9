#pragma once

#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/WebSocketConnection.hpp"

#include <memory>

namespace KeloAPIKit {

/// What opens the kit's web sockets. Held as std::shared_ptr; any thread.
class WebSocketTransport {
public:
    virtual ~WebSocketTransport() = default;

    /// Starts opening a web socket to the request's URL with its headers and returns at once;
    /// the request's method and body are not used. A failed opening, also a refused handshake,
    /// surfaces as the error of the connection's first send, receive or ping. Never throws.
    virtual std::shared_ptr<WebSocketConnection> connect(const HTTPRequest& request) = 0;
};

} // namespace KeloAPIKit
