#pragma once

#include "platform/documents/NotificationsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// NotificationsService over the platform's HTTP API through the back end's client.
class LiveNotificationsService final : public LiveService<NotificationsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
