#pragma once

#include "platform/services/AppsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// AppsService over the platform's HTTP API through the back end's client.
class LiveAppsService final : public LiveService<AppsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
