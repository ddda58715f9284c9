/*
 * Encodes each field as a key varint followed by its payload, appended in call order; texts, bytes
 * and embedded messages share one length-delimited path.
 */
#include "PTSLKit/wire/ProtoWriter.hpp"

namespace PTSLKit {
namespace {

constexpr std::uint64_t wireVarint = 0;
constexpr std::uint64_t wireLengthDelimited = 2;

} // namespace

void ProtoWriter::writeVarint(std::uint64_t value) {
    // 300 is written as AC 02: its low seven bits, 44, with the continuation bit set, then 300 >>
    // 7 = 2.
    while (value >= 0x80) {
        bytes_.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value));
}

void ProtoWriter::writeVarintField(std::uint64_t number, std::uint64_t value) {
    if (value == 0) return;
    writeVarint(number << 3 | wireVarint);
    writeVarint(value);
}

void ProtoWriter::writeString(std::uint64_t number, std::string_view text) {
    writeLengthDelimited(number, text.data(), text.size());
}

void ProtoWriter::writeBytes(std::uint64_t number, std::span<const std::uint8_t> bytes) {
    writeLengthDelimited(number, bytes.data(), bytes.size());
}

void ProtoWriter::writeLengthDelimited(std::uint64_t number, const void* data, std::size_t size) {
    if (size == 0) return;
    // Field 3 gets the key 3 << 3 | 2 = 26, the single byte 1A.
    writeVarint(number << 3 | wireLengthDelimited);
    writeVarint(size);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
}

} // namespace PTSLKit
