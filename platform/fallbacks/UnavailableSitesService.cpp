/*
 * Refuses listing, publishing and unpublishing with what serviceUnavailable() builds, so no URLs
 * or publish state come back that could pass for real ones.
 */
#include "platform/fallbacks/UnavailableSitesService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

std::vector<KeloSite> UnavailableSitesService::list(std::stop_token) {
    throw serviceUnavailable();
}

SiteUrls UnavailableSitesService::publish(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

SitePublishState UnavailableSitesService::unpublish(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
