#pragma once

#include "PTSLKit/grpc/GRPCChannel.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"

#include <atomic>
#include <chrono>
#include <stop_token>

namespace PTSLKit {

/// The network transport: every request is one unary gRPC call to "/ptsl.PTSL/SendGrpcRequest"
/// on a new stream of one long-lived cleartext HTTP/2 connection to the endpoint, made on the
/// first call (non-blocking I/O of our own under libnghttp2).
///
/// Errors: GRPCError (connection: cannot connect within 5 s, or "call timed out"; httpStatus;
/// status; badFrame; compressedUnsupported; noResponseBody), HTTP2Error (the connection or
/// the stream failed), ProtoWireError (the reply is no envelope), std::system_error
/// operation_canceled once `stop` is requested.
/// Thread rule: any thread; overlapping calls share the connection, each on its own stream.
class PTSLNIOTransport : public PTSLTransport {
public:
    explicit PTSLNIOTransport(PTSLEndpoint endpoint,
                              std::chrono::nanoseconds callTimeout = std::chrono::hours(1));

    /// One call; when it fails with anything but a connection error and the connection has
    /// meanwhile ended, one more call on a new connection, whose outcome is final.
    PTSLResponse send(const PTSLRequest& request, std::stop_token stop) override;
    /// Exactly one attempt.
    PTSLResponse call(const PTSLRequest& request, std::stop_token stop);
    /// Closes the connection, if any; the next call connects again. Never fails.
    void close() noexcept override;

    const PTSLEndpoint& endpoint() const noexcept { return endpoint_; }
    /// Longest wait for an answer, counted from the moment the request is written out.
    std::chrono::nanoseconds callTimeout() const noexcept {
        return std::chrono::nanoseconds(callTimeout_.load());
    }
    void setCallTimeout(std::chrono::nanoseconds timeout) noexcept { callTimeout_ = timeout.count(); }

    /// True while a connection is kept that the server has not closed.
    bool isConnected() const { return channel_.isConnected(); }
    /// Connections made so far.
    std::uint64_t connectCount() const { return channel_.connectCount(); }

private:
    const PTSLEndpoint endpoint_;
    std::atomic<std::chrono::nanoseconds::rep> callTimeout_;
    GRPCChannel channel_;
};

} // namespace PTSLKit
