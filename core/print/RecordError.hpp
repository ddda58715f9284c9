#pragma once

#include <exception>
#include <string>

namespace TessalyCore {

/// A print or delivery record that cannot be read from or written as JSON. The description
/// names the member at fault ("'bytes' is not an integer").
class RecordError : public std::exception {
public:
    enum class Kind {
        decoding, ///< the JSON lacks a member or holds one of the wrong kind
        encoding, ///< a value has no JSON form (a non-finite number)
    };

    RecordError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace TessalyCore
