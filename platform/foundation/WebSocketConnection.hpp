#pragma once

#include "platform/foundation/WebSocketMessage.hpp"

#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// One open web socket. Held as std::shared_ptr<WebSocketConnection>; every operation may be
/// called from any thread, also concurrently, and each blocks only its caller. Failures are
/// thrown as KeloError; a caller whose `stop` is requested leaves with
/// KeloError::transport("cancelled") (what it asked for may still happen).
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;

    /// Sends `text` as one text message; returns once it is written.
    virtual void send(const std::string& text, std::stop_token stop = {}) = 0;
    /// The next received message, waiting for one.
    virtual WebSocketMessage receive(std::stop_token stop = {}) = 0;
    /// Sends a ping and returns when the answering pong arrives.
    virtual void ping(std::stop_token stop = {}) = 0;
    /// Closes the connection ("going away"); returns at once. Only the first call counts.
    virtual void close() = 0;
};

} // namespace KeloAPIKit
