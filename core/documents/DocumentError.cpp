/*
 * Stores the error's kind and moves in the description, passed by value.
 */
#include "core/documents/DocumentError.hpp"

#include <utility>

namespace TessalyCore {

DocumentError::DocumentError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

} // namespace TessalyCore
