#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// One workspace notification, identified by `id`. A plain value: any thread.
struct KeloNotification {
    std::string id;
    /// What happened, as the server names it; "new_message" for a new message.
    std::string kind;
    std::string title;
    std::optional<std::string> message;
    /// Where it leads: a path with a query, or a URL.
    std::optional<std::string> link;
    bool read = false;
    /// When it was created, as the server words it.
    std::string createdAt;

    bool isNewMessage() const { return kind == "new_message"; }

    /// The conversation a link of the form "/messages/<conversation id>?workspace=<id>" leads
    /// to (relative or absolute, the path percent-decoded), with the value of its first query
    /// item named exactly "workspace" when it has one; nullopt for any other link or none.
    struct MessageTarget {
        std::string conversationId;
        std::optional<std::string> workspace;
        bool operator==(const MessageTarget&) const = default;
    };
    std::optional<MessageTarget> messageTarget() const;

    bool operator==(const KeloNotification&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &KeloNotification::id},           Field{"kind", &KeloNotification::kind},
                          Field{"title", &KeloNotification::title},     Field{"message", &KeloNotification::message},
                          Field{"link", &KeloNotification::link},       Field{"read", &KeloNotification::read},
                          Field{"created_at", &KeloNotification::createdAt}};
    }
};

/// One page of notifications with the unread counts; every key may be missing or null.
struct NotificationPage {
    std::vector<KeloNotification> notifications;
    std::int64_t unreadCount = 0;
    /// Unread notifications per workspace id.
    std::map<std::string, std::int64_t> unreadByWorkspace;

    bool operator==(const NotificationPage&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"notifications", &NotificationPage::notifications, Presence::defaulted},
                          Field{"unread_count", &NotificationPage::unreadCount, Presence::defaulted},
                          Field{"unread_by_workspace", &NotificationPage::unreadByWorkspace, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloNotification.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloNotification>;
extern template struct Support::RecordCoding<KeloAPIKit::NotificationPage>;
