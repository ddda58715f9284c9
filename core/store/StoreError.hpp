#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyCore {

enum class StoreErrorKind {
    io,        ///< a folder or file could not be created or written
    encoding,  ///< the value has no JSON form
    invalidId, ///< a run id that is not a plain file name
};

/// A local-store write that failed. The description names the file and the reason.
class StoreError : public Support::Error<StoreErrorKind> {
public:
    StoreError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyCore
