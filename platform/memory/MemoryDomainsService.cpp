#include "platform/memory/MemoryDomainsService.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

MemoryDomainsService::MemoryDomainsService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<KeloDomain> MemoryDomainsService::list() {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.domains; });
}

std::vector<KeloDomain> MemoryDomainsService::add(const std::string& name) {
    gate_.check();
    const std::string normalized = KeloDomain::normalizedName(name);
    if (!KeloDomain::isValidName(normalized)) throw KeloError::rejected(400, "invalid_domain");
    return state_->addDomain(normalized);
}

void MemoryDomainsService::remove(const std::string& id) {
    gate_.check();
    state_->removeDomain(id);
}

} // namespace KeloAPIKit
