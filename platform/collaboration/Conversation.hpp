#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One row of a workspace's inbox, identified by `id`. A plain value: any thread.
struct Conversation {
    std::string id;
    /// The kind as the server names it (wire key "type"); "dm" is a direct conversation.
    std::string kind = "dm";
    std::string displayName;
    /// A preview of the latest message.
    std::optional<std::string> snippet;
    /// The time of the latest message as display text, and as ISO 8601 text.
    std::string lastMessageAt;
    std::optional<std::string> lastMessageAtIso;

    bool isDirect() const { return kind == "dm"; }

    bool operator==(const Conversation&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &Conversation::id},
                          Field{"snippet", &Conversation::snippet},
                          Field{"type", &Conversation::kind, Presence::defaulted},
                          Field{"display_name", &Conversation::displayName, Presence::defaulted},
                          Field{"last_message_at", &Conversation::lastMessageAt, Presence::defaulted},
                          Field{"last_message_at_iso", &Conversation::lastMessageAtIso}};
    }
};

} // namespace KeloAPIKit

// Coded once, in Conversation.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::Conversation>;
