/*
 * Builds the error from its kind and moved-in description text.
 */
#include "core/print/RecordError.hpp"

#include <utility>

namespace TessalyCore {

RecordError::RecordError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

} // namespace TessalyCore
