#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/publishing/KeloSite.hpp"
#include "platform/services/SitesService.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The workspace's sites, kept in the state's seed, published under the platform's public web
/// origin. A site keeps the public slug it is given for the life of the back end, so
/// publishing again answers the same addresses. Every call passes the gate first
/// (KeloError::unauthorized without a stored pair) and announces nothing.
/// A small value over shared parts: any thread.
class MemorySitesService final : public SitesService {
public:
    using SitesService::list;
    using SitesService::publish;
    using SitesService::unpublish;

    MemorySitesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Where published sites are served, whatever web origin the back end was given.
    static constexpr std::string_view publicOrigin = "https://kelo.app";

    std::vector<KeloSite> list(std::stop_token stop) override;
    /// The public address (origin + "/s/" + slug) and the preview address (origin + "/sites/"
    /// + id + "/preview"). KeloError::rejected(404, "not_found") for an unknown id and
    /// (422, "no_pages") for a site without pages, which stays unpublished.
    SiteUrls publish(const std::string& siteId, std::stop_token stop) override;
    /// Always answers unpublished; the site keeps (or gets) its slug. KeloError::rejected(404,
    /// "not_found") for an unknown id.
    SitePublishState unpublish(const std::string& siteId, std::stop_token stop) override;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
