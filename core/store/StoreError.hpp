#pragma once

#include <exception>
#include <string>

namespace TessalyCore {

/// A local-store write that failed. The description names the file and the reason.
class StoreError : public std::exception {
public:
    enum class Kind {
        io,        ///< a folder or file could not be created or written
        encoding,  ///< the value has no JSON form
        invalidId, ///< a run id that is not a plain file name
    };

    StoreError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace TessalyCore
