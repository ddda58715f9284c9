/*
 * Stores the code and detail of a failed load, with stock words for an empty detail.
 */
#include "platform/foundation/URLLoadingError.hpp"

#include <utility>

namespace KeloAPIKit {

URLLoadingError::URLLoadingError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {
    if (detail_.empty()) detail_ = "the URL load failed";
}

} // namespace KeloAPIKit
