#pragma once

#include "platform/collaboration/KeloNotification.hpp"
#include "platform/documents/NotificationsService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The notifications service of the in-memory back end over the state's notification list.
/// Holds nothing of its own; any thread. Every call first checks that a token pair is stored
/// (KeloError::unauthorized, nothing changed).
class MemoryNotificationsService : public NotificationsService {
public:
    MemoryNotificationsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// The first `limit` notifications (none for a limit below 1), read or not, with the
    /// unread count of the whole list under the active workspace, also when it is 0.
    NotificationPage list(std::int64_t limit, std::stop_token stop = {});
    /// Marks every notification with the id read and announces "notification.read" with the
    /// first of them (none for an unknown id, which is no error).
    void markRead(const std::string& id, std::stop_token stop = {});
    /// Marks all read and announces "notification.read_all".
    void markAllRead(std::stop_token stop = {});

private:
    void markNotificationsRead(const std::optional<std::string>& id);

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
