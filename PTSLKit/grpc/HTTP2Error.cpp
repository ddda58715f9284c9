/*
 * Builds the exceptions for a failed HTTP/2 connection, pairing a kind that callers can branch on
 * with readable text.
 */
#include "PTSLKit/grpc/HTTP2Error.hpp"

#include <cstring>
#include <nghttp2/nghttp2.h>

namespace PTSLKit {

HTTP2Error HTTP2Error::closed() {
    return HTTP2Error(Kind::closed, "the PTSL server closed the connection");
}

HTTP2Error HTTP2Error::socket(int errorNumber) {
    return HTTP2Error(Kind::socket,
                      std::string("connection to the PTSL server failed: ") + std::strerror(errorNumber));
}

HTTP2Error HTTP2Error::protocol(int nghttp2Error) {
    return HTTP2Error(Kind::protocol, std::string("HTTP/2 error: ") + nghttp2_strerror(nghttp2Error));
}

// `errorCode` is the code carried by an RST_STREAM frame, a separate numbering from the library
// errors that protocol() takes, hence the other lookup function.
HTTP2Error HTTP2Error::streamReset(std::uint32_t errorCode) {
    return HTTP2Error(Kind::streamReset, std::string("the PTSL server reset the call (") +
                                             nghttp2_http2_strerror(errorCode) + ")");
}

} // namespace PTSLKit
