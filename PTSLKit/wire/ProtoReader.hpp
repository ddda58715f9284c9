#pragma once

#include "PTSLKit/wire/ProtoField.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace PTSLKit {

/// Walks protobuf wire data field by field, without a schema. Understands wire types 0, 1,
/// 2 and 5; groups are refused. Views `data` without copying: the caller keeps it alive for
/// as long as the reader and its fields are used. After an error the reader is of no use.
class ProtoReader {
public:
    explicit ProtoReader(std::span<const std::uint8_t> data) : data_(data) {}

    /// The next field, or nullopt at the end of the data.
    /// Throws ProtoWireError (truncated, badVarint, badWireType).
    std::optional<ProtoField> nextField();

    /// Throws ProtoWireError (truncated, badVarint).
    std::uint64_t readVarint();

    bool isAtEnd() const noexcept { return pos_ >= data_.size(); }

private:
    std::span<const std::uint8_t> take(std::uint64_t count);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

} // namespace PTSLKit
