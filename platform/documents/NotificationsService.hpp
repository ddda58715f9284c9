#pragma once

#include "platform/collaboration/KeloNotification.hpp"

#include <cstdint>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The platform's service for notifications, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread. Every call blocks and throws KeloError.
class NotificationsService {
public:
    virtual ~NotificationsService() = default;
    /// The newest `limit` notifications with the unread counts; `limit` is sent as given.
    virtual NotificationPage list(std::int64_t limit, std::stop_token stop = {}) = 0;
    virtual void markRead(const std::string& id, std::stop_token stop = {}) = 0;
    virtual void markAllRead(std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
