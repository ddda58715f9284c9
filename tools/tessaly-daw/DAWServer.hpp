#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace TessalyDAW {

/// How one call is answered on its HTTP/2 stream.
struct DAWReply {
    enum class Kind {
        message,        ///< HTTP 200, `body` as DATA, then trailers with grpc-status 0
        httpStatus,     ///< only a header block with `httpStatus`, no body
        grpcStatus,     ///< trailers-only: HTTP 200 with grpc-status `grpcCode` and `grpcMessage`
        silent,         ///< nothing at all; the stream stays open
        dropConnection, ///< the connection is closed at once
    };
    Kind kind = Kind::message;
    std::string body; ///< the DATA payload, already framed as gRPC messages
    int httpStatus = 200;
    std::int64_t grpcCode = 0;
    std::string grpcMessage; ///< plain text; percent-encoded on the way out
};

/// Cleartext HTTP/2 server (prior knowledge) on the loopback address, one thread per
/// connection. Every request to "/ptsl.PTSL/SendGrpcRequest" goes to the handler with its
/// whole request body; any other path gets a gRPC status 12 without a body.
class DAWServer {
public:
    /// Called on the connection's thread, once per request, with the request body.
    using Handler = std::function<DAWReply(std::string_view body)>;

    explicit DAWServer(Handler handler);
    ~DAWServer();
    DAWServer(const DAWServer&) = delete;
    DAWServer& operator=(const DAWServer&) = delete;

    /// Binds 127.0.0.1:`port` (0 picks a free port) and listens. Throws DAWError(network).
    void listen(std::uint16_t port);
    /// The bound port; valid after listen().
    std::uint16_t port() const { return port_; }

    /// Accepts connections until `stop` is requested, then ends every connection (GOAWAY)
    /// and returns once all their threads have finished.
    void run(std::stop_token stop);

private:
    struct Connection;
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int wakeFd_ = -1; ///< eventfd, readable for good once stopping
    std::uint16_t port_ = 0;
};

} // namespace TessalyDAW
