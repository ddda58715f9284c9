#pragma once

namespace KeloAPIKit {

/// The platform's service for notifications, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class NotificationsService {
public:
    virtual ~NotificationsService() = default;
};

} // namespace KeloAPIKit
