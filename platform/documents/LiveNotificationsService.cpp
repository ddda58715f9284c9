/*
 * Turns each notification call into one request; the two marks return nothing, so a caller wanting
 * fresh unread counts must list again.
 */
#include "platform/documents/LiveNotificationsService.hpp"

#include "platform/foundation/LiveRoutes.hpp"

namespace KeloAPIKit {

NotificationPage LiveNotificationsService::list(std::int64_t limit, std::stop_token stop) {
    return client_->get<NotificationPage>("/api/notifications", {{"limit", std::to_string(limit)}}, stop);
}

// The id goes between prefix and suffix: "n1" gives "/api/notifications/n1/read".
void LiveNotificationsService::markRead(const std::string& id, std::stop_token stop) {
    client_->sendNoContent("POST", resourcePath("/api/notifications/", id, "/read"), {}, std::nullopt, true, stop);
}

void LiveNotificationsService::markAllRead(std::stop_token stop) {
    client_->sendNoContent("POST", "/api/notifications/read-all", {}, std::nullopt, true, stop);
}

} // namespace KeloAPIKit
