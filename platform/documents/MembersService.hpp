#pragma once

#include "platform/account/WorkspaceMember.hpp"

#include <stop_token>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for workspace members, as the back end hands it out (live, in memory
/// or unavailable). Held as std::shared_ptr; any thread.
class MembersService {
public:
    virtual ~MembersService() = default;
    /// The members of the current workspace, in the server's order. Throws KeloError.
    virtual std::vector<WorkspaceMember> list(std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
