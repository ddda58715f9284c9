#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace PTSLKit {

/// One decoded protobuf field. `bytes` views the reader's data: copy it to keep it longer.
struct ProtoField {
    std::int64_t number = 0;  ///< the key shifted right by 3
    int wireType = 0;         ///< the key's low three bits: 0, 1, 2 or 5
    std::uint64_t varint = 0; ///< the value of a wire-type-0 field; 0 for the others
    /// The payload of a length-delimited field, the 8 or 4 bytes of a fixed-width field,
    /// empty for a varint field.
    std::span<const std::uint8_t> bytes;

    /// `bytes` as UTF-8, every ill-formed sequence replaced by U+FFFD. Never fails.
    std::string string() const;
};

} // namespace PTSLKit
