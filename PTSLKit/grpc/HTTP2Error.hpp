#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace PTSLKit {

/// A failure of the HTTP/2 connection itself, below gRPC: the socket broke, the server
/// closed the connection or reset the call's stream, or the peer broke the protocol.
/// The network transport passes it on unchanged (and retries once on a new connection).
class HTTP2Error : public std::exception {
public:
    enum class Kind {
        closed,      ///< the server ended the connection
        socket,      ///< reading or writing the socket failed
        protocol,    ///< the HTTP/2 layer refused what it received or was asked to send
        streamReset, ///< the server reset the call's stream
    };

    static HTTP2Error closed();
    static HTTP2Error socket(int errorNumber);
    static HTTP2Error protocol(int nghttp2Error);
    static HTTP2Error streamReset(std::uint32_t errorCode);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    HTTP2Error(Kind kind, std::string description);

    Kind kind_;
    std::string description_;
};

} // namespace PTSLKit
