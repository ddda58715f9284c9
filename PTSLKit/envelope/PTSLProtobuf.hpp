#pragma once

#include "PTSLKit/envelope/PTSLRequest.hpp"
#include "PTSLKit/envelope/PTSLResponse.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace PTSLKit {

/// The protobuf form of the request and response envelopes, both ways (a client encodes
/// requests and decodes responses; a stand-in server does the reverse). Fields go out in
/// ascending number order and a field that is 0 or empty is not written. Decoding skips
/// unknown field numbers, takes fields by number whatever their wire type, and replaces
/// invalid UTF-8 with U+FFFD. Pure: any thread.
struct PTSLProtobuf {
    static std::vector<std::uint8_t> encode(const PTSLRequestHeader& header);
    static std::vector<std::uint8_t> encode(const PTSLRequest& request);
    static std::vector<std::uint8_t> encode(const PTSLResponseHeader& header);
    static std::vector<std::uint8_t> encode(const PTSLResponse& response);

    /// Throws ProtoWireError; no partial record. A command id that names no command reads as
    /// hostReadyCheck; a status number outside 0-6 reads as failedWithBadErrorResponse.
    static PTSLResponse decodeResponse(std::span<const std::uint8_t> bytes);

    /// Throws ProtoWireError. Without a header field: command hostReadyCheck, version 5. A
    /// header without a command field means id 0 (createSession).
    static PTSLRequest decodeRequest(std::span<const std::uint8_t> bytes);
};

} // namespace PTSLKit
