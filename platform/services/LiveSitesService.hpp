#pragma once

#include "platform/services/SitesService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// SitesService over the platform's HTTP API through the back end's client.
class LiveSitesService final : public LiveService<SitesService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
