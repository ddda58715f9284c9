/*
 * Builds the three wire errors through one private constructor, so each kind comes with its fixed
 * wording and only badWireType carries a wire type.
 */
#include "PTSLKit/wire/ProtoWireError.hpp"

#include <utility>

namespace PTSLKit {

ProtoWireError::ProtoWireError(Kind kind, int wireType, std::string description)
    : Error(kind, std::move(description)), wireType_(wireType) {}

ProtoWireError ProtoWireError::badWireType(int wireType) {
    return ProtoWireError(Kind::badWireType, wireType,
                          "protobuf wire type " + std::to_string(wireType) + " is not supported");
}

ProtoWireError ProtoWireError::truncated() {
    // The 0 is a filler that keeps two truncated errors equal, as comparison includes the wire
    // type.
    return ProtoWireError(Kind::truncated, 0, "protobuf data ends in the middle of a field");
}

ProtoWireError ProtoWireError::badVarint() {
    return ProtoWireError(Kind::badVarint, 0, "protobuf varint is longer than ten bytes");
}

} // namespace PTSLKit
