#pragma once

#include "platform/documents/MembersService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// MembersService over GET "/api/members" through the back end's client. Holds nothing but the
/// client: any thread.
class LiveMembersService final : public LiveService<MembersService> {
public:
    using LiveService::LiveService;
    std::vector<WorkspaceMember> list(std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
