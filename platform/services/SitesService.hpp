#pragma once

#include "platform/publishing/KeloSite.hpp"

#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The workspace's sites: list them, publish or unpublish one. Held as std::shared_ptr; any
/// thread, concurrently. Every call blocks and throws KeloError. An implementation that
/// overrides a name adds `using SitesService::name;` so the shorthand forms stay callable on it.
class SitesService {
public:
    virtual ~SitesService() = default;

    virtual std::vector<KeloSite> list(std::stop_token stop) = 0;
    /// Where the published site can be seen.
    virtual SiteUrls publish(const std::string& siteId, std::stop_token stop) = 0;
    /// The state as the platform answers it, which may still say published.
    virtual SitePublishState unpublish(const std::string& siteId, std::stop_token stop) = 0;

    std::vector<KeloSite> list() { return list(std::stop_token()); }
    SiteUrls publish(const std::string& siteId) { return publish(siteId, std::stop_token()); }
    SitePublishState unpublish(const std::string& siteId) { return unpublish(siteId, std::stop_token()); }
};

} // namespace KeloAPIKit
