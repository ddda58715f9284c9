#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PTSLKit {

/// The gRPC layer between the protobuf envelope and HTTP/2: length-prefixed message
/// framing, the request header list and the status of an answer. Pure: any thread.
struct GRPCFrame {
    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    struct Status {
        std::int64_t code = 0;
        std::string message;
        bool operator==(const Status&) const = default;
    };

    /// The method every call uses.
    static constexpr std::string_view unaryPath = "/ptsl.PTSL/SendGrpcRequest";
    /// Known to the server; no call uses it.
    static constexpr std::string_view streamingPath = "/ptsl.PTSL/SendGrpcStreamingRequest";
    static constexpr std::string_view userAgent = "tessaly-ptslkit/0.1";

    /// Flag byte 0, the length as 4 bytes big-endian, the message. The message must be
    /// shorter than 2^32 bytes.
    static std::vector<std::uint8_t> encode(std::span<const std::uint8_t> message);

    /// Splits a whole body into its messages, in order. Throws GRPCError: badFrame for an
    /// incomplete frame (nothing found before it is kept), compressedUnsupported for a
    /// non-zero flag byte.
    static std::vector<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> body);

    /// The header list of a call: method, scheme, path, authority, content type, te,
    /// accepted encoding and user agent, in that order. No time-out header: the transport
    /// keeps the time limit itself.
    static HeaderList requestHeaders(std::string_view authority, std::string_view path);

    /// The gRPC status of one header block: the last "grpc-status" that parses as a decimal
    /// number, with the last "grpc-message" percent-decoded (kept as it is when it does not
    /// decode). nullopt when the block has no parsable status; a later unparsable
    /// "grpc-status" cancels an earlier one.
    static std::optional<Status> trailers(const HeaderList& headers);

    /// A server's first header block of an answer: ":status" 200 and the gRPC content type.
    static HeaderList responseHeaders();

    /// A server's closing header block (or, after responseHeaders(), a trailers-only
    /// answer): "grpc-status" and, when not empty, "grpc-message" percent-encoded.
    static HeaderList statusTrailers(std::int64_t code, std::string_view message);

    /// An optional "+" or "-" and one or more ASCII digits, within the signed 64-bit range;
    /// nullopt for anything else.
    static std::optional<std::int64_t> decimal(std::string_view text);
};

} // namespace PTSLKit
