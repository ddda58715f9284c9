#pragma once

#include "platform/documents/NotificationsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// NotificationsService over "/api/notifications" through the back end's client; the two marks
/// take an empty answer as success. Holds nothing but the client: any thread.
class LiveNotificationsService final : public LiveService<NotificationsService> {
public:
    using LiveService::LiveService;
    NotificationPage list(std::int64_t limit, std::stop_token stop = {}) override;
    void markRead(const std::string& id, std::stop_token stop = {}) override;
    void markAllRead(std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
