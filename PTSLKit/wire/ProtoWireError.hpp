#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace PTSLKit {

enum class ProtoWireErrorKind {
    badWireType, ///< a key names wire type 3, 4, 6 or 7
    truncated,   ///< the data ends inside a key, a varint or a payload
    badVarint,   ///< the tenth byte of a varint has its continuation bit set
};

/// Bytes that are not well-formed protobuf wire data. Compares by kind and wire type.
class ProtoWireError : public Support::Error<ProtoWireErrorKind> {
public:
    static ProtoWireError badWireType(int wireType);
    static ProtoWireError truncated();
    static ProtoWireError badVarint();

    /// The offending wire type of `badWireType`; 0 otherwise.
    int wireType() const noexcept { return wireType_; }
    bool operator==(const ProtoWireError& other) const noexcept {
        return kind() == other.kind() && wireType_ == other.wireType_;
    }

private:
    ProtoWireError(Kind kind, int wireType, std::string description);

    int wireType_;
};

} // namespace PTSLKit
