#pragma once

#include "platform/services/DevicesService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// DevicesService over the platform's HTTP API through the back end's client.
class LiveDevicesService final : public LiveService<DevicesService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
