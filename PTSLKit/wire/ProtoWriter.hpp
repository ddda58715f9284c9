#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace PTSLKit {

/// Appends protobuf wire data to one growing byte array. Zero values and empty texts are
/// not written at all, as proto3 does. Field numbers must be below 2^60. Never fails.
class ProtoWriter {
public:
    /// Base-128 varint, low-order group first: 1 to 10 bytes.
    void writeVarint(std::uint64_t value);
    /// Key (wire type 0) and varint; nothing when `value` is 0. Signed numbers are passed as
    /// their two's-complement pattern, so a negative number takes ten bytes.
    void writeVarintField(std::uint64_t number, std::uint64_t value);
    /// Key (wire type 2), byte length and UTF-8 bytes; nothing when `text` is empty.
    void writeString(std::uint64_t number, std::string_view text);
    /// Key, length and bytes; nothing when `bytes` is empty. Also embeds encoded messages.
    void writeBytes(std::uint64_t number, std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

private:
    void writeLengthDelimited(std::uint64_t number, const void* data, std::size_t size);

    std::vector<std::uint8_t> bytes_;
};

} // namespace PTSLKit
