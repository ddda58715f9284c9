/*
 * Turns each request into one gRPC exchange on a shared channel and repeats it once if the
 * connection died meanwhile. send runs call, sorts the failure into final or repeatable, drops the
 * dead connection and runs call again, this time with nothing caught.
 */
#include "PTSLKit/transport/PTSLNIOTransport.hpp"

#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/grpc/GRPCError.hpp"

namespace PTSLKit {

// endpoint_ is declared before channel_ and so copies the parameter before channel_ moves from it.
PTSLNIOTransport::PTSLNIOTransport(PTSLEndpoint endpoint, std::chrono::nanoseconds callTimeout)
    : endpoint_(endpoint), callTimeout_(callTimeout.count()), channel_(std::move(endpoint)) {}

PTSLResponse PTSLNIOTransport::call(const PTSLRequest& request, std::stop_token stop) {
    const auto answer =
        channel_.exchange(GRPCFrame::requestHeaders(endpoint_.authority(), GRPCFrame::unaryPath),
                          GRPCFrame::encode(PTSLProtobuf::encode(request)), callTimeout(), stop);
    // Checks go from the outside in, so a refused call reports its HTTP or gRPC status rather than
    // noResponseBody.
    if (answer.httpStatus != 200) throw GRPCError::httpStatus(answer.httpStatus);
    if (answer.status && answer.status->code != 0)
        throw GRPCError::status(answer.status->code, answer.status->message);
    const auto messages = GRPCFrame::decode(answer.body);
    if (messages.empty()) throw GRPCError::noResponseBody();
    return PTSLProtobuf::decodeResponse(messages.front());
}

PTSLResponse PTSLNIOTransport::send(const PTSLRequest& request, std::stop_token stop) {
    try {
        return call(request, stop);
    } catch (const GRPCError& error) {
        // A connect failure or a passed deadline is final; so is anything on a live connection,
        // and headers past what we announced, which the server would send again.
        if (error.kind() == GRPCError::Kind::connection || error.kind() == GRPCError::Kind::headersTooLarge ||
            !channel_.hasDeadConnection())
            throw;
    } catch (...) {
        // A cancelled call must not start a second attempt, even if its connection is dead.
        if (stop.stop_requested() || !channel_.hasDeadConnection()) throw;
    }
    channel_.dropDeadConnection();
    return call(request, stop);
}

void PTSLNIOTransport::close() noexcept {
    channel_.close();
}

} // namespace PTSLKit
