/*
 * Builds each kind of gRPC failure in a named factory that fills in the kind, a numeric code, a
 * payload string and the sentence handed to the Error base. Equality looks at kind, code and
 * payload but not at the sentence, so rewording one does not change which errors compare equal.
 */
#include "PTSLKit/grpc/GRPCError.hpp"

#include <utility>

namespace PTSLKit {

GRPCError::GRPCError(Kind kind, std::int64_t code, std::string message, std::string description)
    : Error(kind, std::move(description)), code_(code), message_(std::move(message)) {}

GRPCError GRPCError::httpStatus(std::int64_t status) {
    return GRPCError(Kind::httpStatus, status, {},
                     "HTTP " + std::to_string(status) + " from the PTSL server");
}

GRPCError GRPCError::status(std::int64_t code, std::string message) {
    // Copies `message` into the sentence before it is moved away below; code 5 with "gone" reads
    // "grpc-status 5: gone".
    std::string text = "grpc-status " + std::to_string(code);
    if (!message.empty()) text += ": " + message;
    return GRPCError(Kind::status, code, std::move(message), std::move(text));
}

GRPCError GRPCError::connection(std::string detail) {
    std::string text = "cannot reach Pro Tools: " + detail;
    return GRPCError(Kind::connection, 0, std::move(detail), std::move(text));
}

GRPCError GRPCError::badFrame() {
    return GRPCError(Kind::badFrame, 0, {}, "malformed gRPC frame");
}

GRPCError GRPCError::compressedUnsupported() {
    return GRPCError(Kind::compressedUnsupported, 0, {}, "compressed gRPC message (unsupported)");
}

GRPCError GRPCError::noResponseBody() {
    return GRPCError(Kind::noResponseBody, 0, {}, "the PTSL server answered without a message");
}

GRPCError GRPCError::tooLarge(std::size_t limit) {
    // Rounds down: a cap of 1.5 MiB reads as 1 MB, and one below 1 MiB gives 0 and is worded in
    // bytes. The code keeps the exact limit.
    const std::size_t megabytes = limit >> 20;
    return GRPCError(
        Kind::tooLarge, static_cast<std::int64_t>(limit), {},
        megabytes > 0
            ? "Pro Tools' answer is larger than " + std::to_string(megabytes) + " MB, the most Tessaly reads"
            : "Pro Tools' answer is larger than " + std::to_string(limit) + " bytes, the most Tessaly reads");
}

GRPCError GRPCError::headersTooLarge(std::size_t limit) {
    return GRPCError(Kind::headersTooLarge, static_cast<std::int64_t>(limit), {},
                     "Pro Tools' answer carries headers larger than " + std::to_string(limit) +
                         " bytes, the most Tessaly reads");
}

} // namespace PTSLKit
