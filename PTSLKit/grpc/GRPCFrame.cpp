/*
 * Wraps messages in gRPC frames, splits bodies back into messages, and writes and reads the header
 * lists around them. Splitting is left to a GRPCFrameDecoder that lives for one call, so nothing
 * is kept between calls. The status headers built here are in the form trailers() reads back,
 * percent-encoding included.
 */
#include "PTSLKit/grpc/GRPCFrame.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"
#include "PTSLKit/grpc/GRPCFrameDecoder.hpp"
#include "support/text/PercentCoding.hpp"
#include "support/text/Text.hpp"

#include <limits>

namespace PTSLKit {

std::vector<std::uint8_t> GRPCFrame::encode(std::span<const std::uint8_t> message) {
    // Keeps the low 32 bits only, so a longer message would announce a length that does not match
    // its bytes.
    const auto length = static_cast<std::uint32_t>(message.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(5 + message.size());
    frame.push_back(0);
    // Highest byte first: a message of 300 bytes gets the prefix 0, 0, 0, 1, 44.
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

std::vector<std::vector<std::uint8_t>> GRPCFrame::decode(std::span<const std::uint8_t> body) {
    GRPCFrameDecoder decoder;
    auto messages = decoder.feed(body);
    // Throws when the body stops inside a frame, which discards the messages already split. An
    // empty body passes and yields no messages.
    decoder.finish();
    return messages;
}

GRPCFrame::HeaderList GRPCFrame::requestHeaders(std::string_view authority, std::string_view path) {
    return {
        {":method", "POST"},
        {":scheme", "http"},
        {":path", std::string(path)},
        {":authority", std::string(authority)},
        {"content-type", "application/grpc"},
        {"te", "trailers"},
        {"grpc-accept-encoding", "identity"},
        {"user-agent", std::string(userAgent)},
    };
}

std::optional<std::int64_t> GRPCFrame::decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" or "-" is refused like empty text.
    if (text.empty()) return std::nullopt;
    // Gather the magnitude as unsigned so that the most negative value still fits.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the magnitude cannot overflow. Without a sign,
        // 922337203685477580 may still take a 7 but not an 8, since (limit - 8) / 10 ends in 579.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // Subtracting 1 before the cast and again after negating reaches -2^63, whose magnitude does
    // not fit a signed value. Zero is handled apart because magnitude - 1 would wrap.
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::optional<GRPCFrame::Status> GRPCFrame::trailers(const HeaderList& headers) {
    std::optional<std::int64_t> code;
    std::string message;
    for (const auto& [name, value] : headers) {
        if (name == "grpc-status") {
            code = decimal(value);
        } else if (name == "grpc-message") {
            auto decoded = Support::PercentCoding::decode(value);
            // The message is shown to the user; raw bytes outside UTF-8 are repaired, not kept.
            message = decoded ? std::move(*decoded) : Support::Text::repairedUTF8(value);
        }
    }
    // A "grpc-message" without a usable status is dropped with it.
    if (!code) return std::nullopt;
    return Status{*code, std::move(message)};
}

GRPCFrame::HeaderList GRPCFrame::responseHeaders() {
    return {{":status", "200"}, {"content-type", "application/grpc"}};
}

GRPCFrame::HeaderList GRPCFrame::statusTrailers(std::int64_t code, std::string_view message) {
    // gRPC leaves printable ASCII other than "%" as it is and escapes every other byte.
    static constexpr std::string_view printable = " !\"#$&'()*+,/:;<=>?@[\\]^`{|}";
    HeaderList headers{{"grpc-status", std::to_string(code)}};
    // Leaving the header out loses nothing, as trailers() reports an empty message when there is
    // none.
    if (!message.empty())
        headers.emplace_back("grpc-message", Support::PercentCoding::encode(message, printable));
    return headers;
}

} // namespace PTSLKit
