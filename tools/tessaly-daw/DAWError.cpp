/*
 * Stores the failure's kind and takes over its description by move.
 */
#include "tools/tessaly-daw/DAWError.hpp"

#include <utility>

namespace TessalyDAW {

DAWError::DAWError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

} // namespace TessalyDAW
