#pragma once

#include "platform/collaboration/KeloNotification.hpp"
#include "platform/foundation/JSONValue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace KeloAPIKit {

/// The greeting of the event stream: where it stands and the unread counts.
struct EventsHello {
    std::int64_t seq = 0;
    std::string workspace{};
    std::int64_t unreadCount = 0;
    std::map<std::string, std::int64_t> byWorkspace{}; ///< unread counts per workspace id
    std::string serverTime{};

    bool operator==(const EventsHello&) const = default;
};

/// One changed entity (a message, a document, a pull request, …); `entity` is one of
/// EventsEntity's names. `hint` is the server's free-form detail, kept whole (an empty object
/// when it sent none); the accessors read one member of it, nullopt unless `hint` is an object
/// holding the key with a value of the stated type.
struct EventsChange {
    std::int64_t seq = 0;
    std::string kind{};
    std::string entity{};
    std::string id{};
    std::optional<std::string> actor{};
    JSONValue hint = JSONValue::Object{};

    std::optional<std::string> conversationId() const { return hintText("conversation_id"); }
    std::optional<std::string> snippet() const { return hintText("snippet"); }
    std::optional<std::string> appId() const { return hintText("app_id"); }
    /// The fraction dropped; nullopt beyond the 64-bit range.
    std::optional<std::int64_t> prNumber() const;
    std::optional<std::string> ciStatus() const { return hintText("ci_status"); }
    std::optional<std::string> deploymentId() const { return hintText("deployment_id"); }
    std::optional<std::string> status() const { return hintText("status"); }
    std::optional<std::string> title() const { return hintText("title"); }
    std::optional<std::string> slug() const { return hintText("slug"); }
    std::optional<std::string> folderId() const { return hintText("folder_id"); }
    std::optional<std::string> blockId() const { return hintText("block_id"); }
    std::optional<std::string> op() const { return hintText("op"); }
    /// "actor_kind", else "created_by_kind": the first that holds a string.
    std::optional<std::string> actorKind() const;
    bool isBlockEdit() const { return blockId().has_value(); }
    /// A pull request or a deployment changed.
    bool isCodeChange() const;

    bool operator==(const EventsChange&) const = default;

private:
    std::optional<std::string> hintText(std::string_view key) const;
};

/// A new notification with the unread counts after it. `notification` is absent when the
/// member is missing, null or not a whole notification; the frame stands without it.
struct EventsNotification {
    std::int64_t seq = 0;
    std::string kind{};
    std::string id{};
    std::optional<KeloNotification> notification{};
    std::int64_t unreadCount = 0;
    std::map<std::string, std::int64_t> byWorkspace{};

    bool operator==(const EventsNotification&) const = default;
};

/// The server asks the client to read everything again.
struct EventsResync {
    std::string reason{};
    std::int64_t seq = 0;
    bool operator==(const EventsResync&) const = default;
};

/// The stream gave up reconnecting; never parsed, yielded by the events service.
struct EventsUnavailable {
    bool operator==(const EventsUnavailable&) const = default;
};

/// One frame of the workspace event stream.
struct EventsFrame {
    std::variant<EventsHello, EventsChange, EventsNotification, EventsResync, EventsUnavailable> value;

    /// The frame of one server-sent event (its name and data text); nullopt when the name is
    /// not one of this stream's, the data is not JSON, or a member the frame needs is missing,
    /// of another JSON type or (for an integer) beyond the 64-bit range. Never throws on any
    /// input. Pure: any thread.
    static std::optional<EventsFrame> parse(std::string_view event, std::string_view data);

    /// The sequence number; nullopt for the unavailable frame.
    std::optional<std::int64_t> seq() const;

    bool operator==(const EventsFrame&) const = default;
};

} // namespace KeloAPIKit
