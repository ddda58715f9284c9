#pragma once

#include "platform/services/SitesService.hpp"

namespace KeloAPIKit {

/// Sites for a back end without them: every call throws KeloError::http(404) at once, whatever its
/// arguments, and nothing is sent. Stateless; any thread.
class UnavailableSitesService final : public SitesService {
public:
    using SitesService::list;
    using SitesService::publish;
    using SitesService::unpublish;

    std::vector<KeloSite> list(std::stop_token stop) override;
    SiteUrls publish(const std::string& siteId, std::stop_token stop) override;
    SitePublishState unpublish(const std::string& siteId, std::stop_token stop) override;
};

} // namespace KeloAPIKit
