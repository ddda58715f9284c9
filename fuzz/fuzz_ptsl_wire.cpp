// fuzz: PTSLKit
// Any bytes: as a gRPC body, whole and fed in chunks, the frame decoder gives the same
// messages or the same refusal; as an envelope, request and response decoding either throw
// ProtoWireError or give a record that survives encoding and decoding again unchanged.

#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/grpc/GRPCFrameDecoder.hpp"
#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/wire/ProtoWireError.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

using namespace PTSLKit;

namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

std::optional<Messages> wholeBody(std::span<const std::uint8_t> body) {
    try {
        return GRPCFrame::decode(body);
    } catch (const GRPCError&) {
        return std::nullopt;
    }
}

std::optional<Messages> chunked(std::span<const std::uint8_t> body, std::size_t chunk) {
    GRPCFrameDecoder decoder;
    Messages messages;
    try {
        for (std::size_t at = 0; at < body.size(); at += chunk)
            for (auto& message : decoder.feed(body.subspan(at, std::min(chunk, body.size() - at))))
                messages.push_back(std::move(message));
        decoder.finish();
    } catch (const GRPCError&) {
        return std::nullopt;
    }
    return messages;
}

template <typename Decode> void envelope(std::span<const std::uint8_t> bytes, Decode decode) {
    try {
        const auto first = decode(bytes);
        // One pass normalises (unknown ids, invalid UTF-8, an all-default header); after it
        // the record is a fixed point of encoding and decoding.
        const auto second = decode(PTSLProtobuf::encode(first));
        if (decode(PTSLProtobuf::encode(second)) != second) std::abort();
    } catch (const ProtoWireError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto whole = wholeBody(bytes);
    const std::size_t chunk = size ? data[0] % 7 + 1 : 1;
    if (chunked(bytes, chunk) != whole) std::abort();
    if (whole)
        for (const auto& message : *whole) {
            envelope(message, [](auto b) { return PTSLProtobuf::decodeResponse(b); });
            envelope(message, [](auto b) { return PTSLProtobuf::decodeRequest(b); });
        }
    envelope(bytes, [](auto b) { return PTSLProtobuf::decodeResponse(b); });
    envelope(bytes, [](auto b) { return PTSLProtobuf::decodeRequest(b); });
    return 0;
}
