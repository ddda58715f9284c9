#pragma once

#include "support/errors/Error.hpp"

#include <cstdint>
#include <string>

namespace PTSLKit {

enum class HTTP2ErrorKind {
    closed,      ///< the server ended the connection
    socket,      ///< reading or writing the socket failed
    protocol,    ///< the HTTP/2 layer refused what it received or was asked to send
    streamReset, ///< the server reset the call's stream
};

/// A failure of the HTTP/2 connection itself, below gRPC: the socket broke, the server
/// closed the connection or reset the call's stream, or the peer broke the protocol.
/// The network transport passes it on unchanged (and retries once on a new connection).
class HTTP2Error : public Support::Error<HTTP2ErrorKind> {
public:
    static HTTP2Error closed();
    static HTTP2Error socket(int errorNumber);
    static HTTP2Error protocol(int nghttp2Error);
    static HTTP2Error streamReset(std::uint32_t errorCode);

private:
    HTTP2Error(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace PTSLKit
