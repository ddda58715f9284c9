/*
 * Decodes protobuf fields by moving one position forward through the data: nextField reads a key,
 * then the payload its low three bits call for.
 */
#include "PTSLKit/wire/ProtoReader.hpp"

#include "PTSLKit/wire/ProtoWireError.hpp"

namespace PTSLKit {

std::uint64_t ProtoReader::readVarint() {
    if (isAtEnd()) throw ProtoWireError::truncated();
    std::uint64_t result = 0;
    for (int index = 0; index < 9; ++index) {
        if (pos_ >= data_.size()) throw ProtoWireError::truncated();
        const std::uint8_t byte = data_[pos_++];
        // Low groups come first: AC 02 gives 0x2C + (2 << 7) = 300. The cast comes before the
        // shift, which reaches 56 and would overflow an int.
        result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if (byte < 0x80) return result;
    }
    if (pos_ >= data_.size()) throw ProtoWireError::truncated();
    // The tenth byte can only carry bit 63; its other bits fall off the end.
    const std::uint8_t last = data_[pos_];
    if (last >= 0x80) throw ProtoWireError::badVarint();
    ++pos_;
    return result | static_cast<std::uint64_t>(last & 1) << 63;
}

std::span<const std::uint8_t> ProtoReader::take(std::uint64_t count) {
    // The position never passes the end, so this subtraction cannot wrap, while adding a huge
    // count to the position could.
    if (count > data_.size() - pos_) throw ProtoWireError::truncated();
    auto bytes = data_.subspan(pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::size_t>(count);
    return bytes;
}

std::optional<ProtoField> ProtoReader::nextField() {
    if (isAtEnd()) return std::nullopt;
    const std::uint64_t key = readVarint();
    ProtoField field;
    field.number = static_cast<std::int64_t>(key >> 3);
    field.wireType = static_cast<int>(key & 7);
    switch (field.wireType) {
    case 0:
        field.varint = readVarint();
        break;
    case 1:
        field.bytes = take(8);
        break;
    case 2:
        // The length is itself a varint and is consumed before the payload is taken.
        field.bytes = take(readVarint());
        break;
    case 5:
        field.bytes = take(4);
        break;
    default:
        throw ProtoWireError::badWireType(field.wireType);
    }
    return field;
}

} // namespace PTSLKit
