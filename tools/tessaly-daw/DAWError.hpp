#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyDAW {

enum class DAWErrorKind { usage, network, io };

/// The stand-in's own failures: a bad command line or fault switch, a port that cannot be
/// bound, a state file that cannot be written. Commands that fail answer with command errors
/// instead and never throw this out of the server.
class DAWError : public Support::Error<DAWErrorKind> {
public:
    DAWError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyDAW
