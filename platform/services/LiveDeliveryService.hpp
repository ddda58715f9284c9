#pragma once

#include "platform/services/DeliveryService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// DeliveryService over the platform's HTTP API through the back end's client.
class LiveDeliveryService final : public LiveService<DeliveryService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
