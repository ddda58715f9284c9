/*
 * Hands the kind and description to the error base and stores the path.
 */
#include "PTSLKit/coding/PTSLJSONError.hpp"

#include <utility>

namespace PTSLKit {

PTSLJSONError::PTSLJSONError(Kind kind, std::string description, std::string path)
    : Error(kind, std::move(description)), path_(std::move(path)) {}

} // namespace PTSLKit
