/*
 * Answers a copy of the seeded member list, unfiltered and in stored order, read through the
 * shared state after the credential check.
 */
#include "platform/memory/MemoryMembersService.hpp"

namespace KeloAPIKit {

MemoryMembersService::MemoryMembersService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<WorkspaceMember> MemoryMembersService::list(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.members; });
}

} // namespace KeloAPIKit
