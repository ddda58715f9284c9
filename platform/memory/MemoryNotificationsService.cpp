/*
 * Serves a slice of the seeded notifications and sets their read flags. The public calls ask the
 * gate for a stored token pair first and only then take a turn on the shared state, so a refused
 * call never reaches the list. Both marking calls end in one private helper, where the optional id
 * decides between matching notifications and the whole list.
 */
#include "platform/memory/MemoryNotificationsService.hpp"

#include <algorithm>

namespace KeloAPIKit {

MemoryNotificationsService::MemoryNotificationsService(std::shared_ptr<MemoryState> state,
                                                       std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

NotificationPage MemoryNotificationsService::list(std::int64_t limit, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](const MemoryState::Turn& turn) {
        const std::vector<KeloNotification>& all = turn.seed.notifications;
        // Clamping to the list's size keeps the iterators below in range: with 3 notifications, a
        // limit of 10 takes 3 and a limit of -1 takes 0.
        const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, std::ssize(all)));
        NotificationPage page;
        page.notifications.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        page.unreadCount = turn.unreadCounts().count;
        // Unlike the frames' counts, the page names the workspace even when nothing is unread.
        page.unreadByWorkspace = {{turn.activeWorkspaceId(), page.unreadCount}};
        return page;
    });
}

void MemoryNotificationsService::markRead(const std::string& id, std::stop_token) {
    gate_.check();
    markNotificationsRead(id);
}

void MemoryNotificationsService::markAllRead(std::stop_token) {
    gate_.check();
    markNotificationsRead(std::nullopt);
}

void MemoryNotificationsService::markNotificationsRead(const std::optional<std::string>& id) {
    state_->withTurn([&](MemoryState::Turn& turn) {
        std::optional<KeloNotification> first;
        for (KeloNotification& notification : turn.seed.notifications) {
            if (id && notification.id != *id) continue;
            notification.read = true;
            // Copied after the flag is set, so the announced notification already shows as read.
            if (!first) first = notification;
        }
        if (id) {
            turn.emitNotificationFrame("notification.read", *id, first);
        } else {
            turn.emitNotificationFrame("notification.read_all", "", std::nullopt);
        }
    });
}

} // namespace KeloAPIKit
