#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyApp {

enum class AppErrorKind {
    usage,   ///< the command line names nothing the program does
    handOff, ///< a request could not reach the running instance
};

/// The desktop shell's one error: a bad command line or a failed hand-off to the running
/// instance. Only the program's entry sees it; windows never do.
class AppError : public Support::Error<AppErrorKind> {
public:
    AppError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyApp
