/*
 * Lists the sites and switches one site between published and unpublished.
 */
#include "platform/services/LiveSitesService.hpp"

#include "platform/foundation/LiveRoutes.hpp"
#include "platform/publishing/SiteEnvelopes.hpp"

namespace KeloAPIKit {

std::vector<KeloSite> LiveSitesService::list(std::stop_token stop) {
    return client_->get<SitesEnvelope>("/api/sites", {}, stop).sites;
}

SiteUrls LiveSitesService::publish(const std::string& siteId, std::stop_token stop) {
    // The site is named by the route alone, so nullopt stands for no body; the answer is read as
    // the site's URLs, whereas unpublish reads a publish state.
    return client_->send<SiteUrls>("POST", resourcePath("/api/sites/", siteId, "/publish"), {}, std::nullopt, true,
                                   true, stop);
}

SitePublishState LiveSitesService::unpublish(const std::string& siteId, std::stop_token stop) {
    return client_->send<SitePublishState>("POST", resourcePath("/api/sites/", siteId, "/unpublish"), {},
                                           std::nullopt, true, true, stop);
}

} // namespace KeloAPIKit
