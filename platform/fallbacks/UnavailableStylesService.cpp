/*
 * Refuses the style query through featureUnavailable(), which is given the feature's name.
 */
#include "platform/fallbacks/UnavailableStylesService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

StyleRegistry UnavailableStylesService::styles(std::stop_token) {
    throw featureUnavailable("styles");
}

} // namespace KeloAPIKit
