#pragma once

#include "platform/services/DomainsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// DomainsService over the platform's HTTP API through the back end's client.
class LiveDomainsService final : public LiveService<DomainsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
