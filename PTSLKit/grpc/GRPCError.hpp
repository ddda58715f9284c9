#pragma once

#include "support/errors/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace PTSLKit {

enum class GRPCErrorKind {
    httpStatus,            ///< the answer's HTTP status is not 200
    status,                ///< HTTP 200 with a gRPC status other than 0
    connection,            ///< the server cannot be reached or the call ran out of time
    badFrame,              ///< a body that is not a sequence of whole gRPC messages
    compressedUnsupported, ///< a message with the compressed flag set
    noResponseBody,        ///< the statuses are in order but no message came
    tooLarge,              ///< the answer's body passed the channel's cap
    headersTooLarge,       ///< a header block of the answer passed the size the client announced
};

/// The failure of one gRPC call to the PTSL server, as the network transport reports it.
/// Compares by kind and payload.
class GRPCError : public Support::Error<GRPCErrorKind> {
public:
    static GRPCError httpStatus(std::int64_t status);
    static GRPCError status(std::int64_t code, std::string message);
    static GRPCError connection(std::string detail);
    static GRPCError badFrame();
    static GRPCError compressedUnsupported();
    static GRPCError noResponseBody();
    /// "Pro Tools' answer is larger than 32 MB, the most Tessaly reads" for a cap of 32 MiB.
    static GRPCError tooLarge(std::size_t limit);
    /// "Pro Tools' answer carries headers larger than 16384 bytes, the most Tessaly reads"
    /// for the announced size of 16384.
    static GRPCError headersTooLarge(std::size_t limit);

    /// HTTP status of `httpStatus`, gRPC code of `status`; 0 otherwise.
    std::int64_t code() const noexcept { return code_; }
    /// gRPC message of `status`, detail of `connection`; empty otherwise.
    const std::string& message() const noexcept { return message_; }

    bool operator==(const GRPCError& other) const noexcept {
        return kind() == other.kind() && code_ == other.code_ && message_ == other.message_;
    }

private:
    GRPCError(Kind kind, std::int64_t code, std::string message, std::string description);

    std::int64_t code_;
    std::string message_;
};

} // namespace PTSLKit
