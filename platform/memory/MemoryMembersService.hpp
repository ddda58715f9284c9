#pragma once

#include "platform/account/WorkspaceMember.hpp"
#include "platform/documents/MembersService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <memory>
#include <stop_token>
#include <vector>

namespace KeloAPIKit {

/// The members service of the in-memory back end: the workspace's members as seeded. Holds
/// nothing of its own; any thread. Throws KeloError::unauthorized without a stored token pair.
class MemoryMembersService : public MembersService {
public:
    MemoryMembersService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    std::vector<WorkspaceMember> list(std::stop_token stop = {});

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
