#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/SitesService.hpp"

namespace KeloAPIKit {

/// SitesService over the platform's HTTP API through the back end's client: one authorised
/// JSON request per call (publishing is a POST without a body); every failure is the client's
/// KeloError, unchanged.
class LiveSitesService final : public LiveService<SitesService> {
public:
    using LiveService::LiveService;
    using SitesService::list;
    using SitesService::publish;
    using SitesService::unpublish;

    std::vector<KeloSite> list(std::stop_token stop) override;
    SiteUrls publish(const std::string& siteId, std::stop_token stop) override;
    SitePublishState unpublish(const std::string& siteId, std::stop_token stop) override;
};

} // namespace KeloAPIKit
