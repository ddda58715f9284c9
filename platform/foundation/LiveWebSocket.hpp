#pragma once

#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/WebSocketConnection.hpp"

#include <map>
#include <memory>
#include <string>

namespace KeloAPIKit {

/// A web socket over TCP ("ws") or TLS with the system's trusted authorities ("wss"), driven by
/// a thread of its own that lives as long as the connection. A read is always pending, so pings
/// are answered and the server's close is seen even while nobody calls receive(); received
/// messages wait in order until they are asked for. Writes (messages, pings, the close) go out
/// one at a time in the order they were asked for. Any thread.
class LiveWebSocket final : public WebSocketConnection {
public:
    /// Starts opening a connection to `url` with `headers` set on the opening request (one
    /// value per name) and returns at once; a failed opening, also a refused handshake,
    /// surfaces as the error of the first send, receive or ping. `timeout` (seconds) bounds the
    /// TCP connect and each of the opening and closing handshakes.
    static std::shared_ptr<LiveWebSocket> open(const URL& url, const HTTPHeaders& headers,
                                               double timeout);

    /// Closes the connection like close().
    ~LiveWebSocket() override;
    LiveWebSocket(const LiveWebSocket&) = delete;
    LiveWebSocket& operator=(const LiveWebSocket&) = delete;

    void send(const std::string& text, std::stop_token stop = {}) override;
    /// Messages already received are still handed out after the server closed; after close()
    /// every operation fails with KeloError::transport("cancelled").
    WebSocketMessage receive(std::stop_token stop = {}) override;
    void ping(std::stop_token stop = {}) override;
    /// Sends the close frame with code 1001 (going away) once the write in progress is out;
    /// writes not yet started fail. Returns at once; later calls do nothing.
    void close() override;

    class Core;

private:
    explicit LiveWebSocket(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

} // namespace KeloAPIKit
