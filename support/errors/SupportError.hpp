#pragma once

#include <exception>
#include <string>

namespace Support {

/// The error of the shared helpers: a file that cannot be read or written, a JSON value of
/// the wrong shape. Modules catch it at their edge and rethrow their own error type.
class SupportError : public std::exception {
public:
    enum class Kind { io, json, text };

    SupportError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace Support
