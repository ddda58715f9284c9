#pragma once

#include <exception>
#include <string>

namespace PTSLKit {

/// Bytes that are not well-formed protobuf wire data. Compares by kind and wire type.
class ProtoWireError : public std::exception {
public:
    enum class Kind {
        badWireType, ///< a key names wire type 3, 4, 6 or 7
        truncated,   ///< the data ends inside a key, a varint or a payload
        badVarint,   ///< the tenth byte of a varint has its continuation bit set
    };

    static ProtoWireError badWireType(int wireType);
    static ProtoWireError truncated();
    static ProtoWireError badVarint();

    Kind kind() const noexcept { return kind_; }
    /// The offending wire type of `badWireType`; 0 otherwise.
    int wireType() const noexcept { return wireType_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ProtoWireError& other) const noexcept {
        return kind_ == other.kind_ && wireType_ == other.wireType_;
    }

private:
    ProtoWireError(Kind kind, int wireType, std::string description);

    Kind kind_;
    int wireType_;
    std::string description_;
};

} // namespace PTSLKit
