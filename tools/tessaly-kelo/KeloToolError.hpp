#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyKelo {

enum class KeloToolErrorKind {
    usage,      ///< the command line asks for something the program cannot do
    unreadable, ///< a file named on the command line cannot be read
    unsaved,    ///< the sign-in succeeded but its tokens could not be kept
    unavailable, ///< the event stream gave up before the frames asked for came
};

/// A failure of the program itself rather than of the platform. `description()` (and `what()`)
/// is the text shown.
class KeloToolError : public Support::Error<KeloToolErrorKind> {
public:
    KeloToolError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyKelo
