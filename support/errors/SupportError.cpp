/*
 * Pairs a failure's kind with the text the user reads.
 */
#include "support/errors/SupportError.hpp"

#include <utility>

namespace Support {

SupportError::SupportError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

} // namespace Support
