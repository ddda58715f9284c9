#pragma once

#include "platform/documents/MembersService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// MembersService over the platform's HTTP API through the back end's client.
class LiveMembersService final : public LiveService<MembersService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
