#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyCore {

enum class DocumentErrorKind {
    malformed,  ///< not YAML / JSON at all, or more than one YAML document
    missingKey, ///< a required key is absent
    wrongType,  ///< a value has another kind than the record wants
    unwritable, ///< the YAML encoder refused a value (text that is not UTF-8)
};

/// The error of the workspace document layer: a data block that is not readable YAML or
/// JSON, a record missing a required key or holding a value of the wrong kind, a record
/// that cannot be written as YAML. `description()` is the text the user reads.
class DocumentError : public Support::Error<DocumentErrorKind> {
public:
    DocumentError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyCore
