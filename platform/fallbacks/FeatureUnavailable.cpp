/*
 * Builds the two refusals as values; throwing them is left to the caller.
 */
#include "platform/fallbacks/FeatureUnavailable.hpp"

#include <string>

namespace KeloAPIKit {

KeloError featureUnavailable(std::string_view featureWord) {
    return KeloError::rejected(501, std::string(featureWord) + "_unavailable");
}

KeloError serviceUnavailable() {
    return KeloError::http(404);
}

} // namespace KeloAPIKit
