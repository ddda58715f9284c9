/*
 * Serves the workspace's sites out of the shared memory state: each call checks the gate first,
 * then lets the state do the lookup or change under its own lock.
 */
#include "platform/memory/MemorySitesService.hpp"

namespace KeloAPIKit {

MemorySitesService::MemorySitesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<KeloSite> MemorySitesService::list(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.sites; });
}

SiteUrls MemorySitesService::publish(const std::string& siteId, std::stop_token) {
    gate_.check();
    const KeloSite site = state_->setSitePublished(siteId, true);
    // setSitePublished gives a slug to a site that has none, so the empty fallback is not reached
    // here.
    const std::string slug = site.publicSlug.value_or("");
    const std::string origin(publicOrigin);
    return SiteUrls{site.id, slug, origin + "/s/" + slug, origin + "/sites/" + site.id + "/preview"};
}

SitePublishState MemorySitesService::unpublish(const std::string& siteId, std::stop_token) {
    gate_.check();
    return SitePublishState{state_->setSitePublished(siteId, false).published};
}

} // namespace KeloAPIKit
