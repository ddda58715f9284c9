/*
 * Answers a request for styles by passing the gate first and then wrapping the seed's styles, read
 * through the shared state, in a registry.
 */
#include "platform/memory/MemoryStylesService.hpp"

namespace KeloAPIKit {

MemoryStylesService::MemoryStylesService(std::shared_ptr<MemoryState> state,
                                         std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

StyleRegistry MemoryStylesService::styles(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return StyleRegistry{seed.styles}; });
}

} // namespace KeloAPIKit
