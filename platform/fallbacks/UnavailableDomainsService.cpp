/*
 * Refuses listing, adding and removing domains alike by throwing what serviceUnavailable() builds;
 * the parameters are unnamed because no body reads them.
 */
#include "platform/fallbacks/UnavailableDomainsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

std::vector<KeloDomain> UnavailableDomainsService::list(std::stop_token) {
    throw serviceUnavailable();
}

std::vector<KeloDomain> UnavailableDomainsService::add(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

void UnavailableDomainsService::remove(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit
