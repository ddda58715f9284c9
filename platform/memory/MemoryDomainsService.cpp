/*
 * Each call checks the gate first, so a refused caller neither reads nor changes the domains, and
 * then leaves the work to the shared state.
 */
#include "platform/memory/MemoryDomainsService.hpp"

namespace KeloAPIKit {

MemoryDomainsService::MemoryDomainsService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<KeloDomain> MemoryDomainsService::list(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.domains; });
}

std::vector<KeloDomain> MemoryDomainsService::add(const std::string& name, std::stop_token) {
    gate_.check();
    // acceptedName runs before the state is asked to add, so a name it throws for leaves the list
    // unchanged.
    return state_->addDomain(acceptedName(name));
}

void MemoryDomainsService::remove(const std::string& id, std::stop_token) {
    gate_.check();
    state_->removeDomain(id);
}

} // namespace KeloAPIKit
