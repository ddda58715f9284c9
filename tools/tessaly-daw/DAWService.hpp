#pragma once

#include "tools/tessaly-daw/DAWFault.hpp"
#include "tools/tessaly-daw/DAWServer.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace TessalyDAW {

class DAWSession;

/// The gRPC method "/ptsl.PTSL/SendGrpcRequest": unframes the request, decodes its envelope,
/// lets the session run the command and frames the reply envelope; the wire fault switches
/// decide how the reply travels. Any thread.
class DAWService {
public:
    DAWService(DAWSession& session, DAWFaults faults);

    /// The server's handler. A body that is not one gRPC message holding a request envelope
    /// is answered with gRPC status 3 (invalid argument) and never reaches the session.
    DAWReply handle(std::string_view body);

private:
    DAWSession& session_;
    const DAWFaults faults_;
    std::atomic<std::int64_t> calls_{0};
};

} // namespace TessalyDAW
