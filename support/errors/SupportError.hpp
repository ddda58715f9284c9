#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace Support {

enum class SupportErrorKind { io, json, text };

/// The error of the shared helpers: a file that cannot be read or written, a JSON value of
/// the wrong shape. Modules catch it at their edge and rethrow their own error type.
class SupportError : public Error<SupportErrorKind> {
public:
    SupportError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace Support
