/*
 * Stores a failed write's kind and its description, moved rather than copied.
 */
#include "core/store/StoreError.hpp"

#include <utility>

namespace TessalyCore {

StoreError::StoreError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

} // namespace TessalyCore
