#pragma once

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/collaboration/Reaction.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One message of a conversation, identified by `id`. Its attachments are lines of `content`
/// (MessageAttachment). A plain value: any thread.
struct Message {
    std::string id;
    /// "user" for a person, "ilko" for the platform's agent.
    std::string author = "user";
    std::optional<std::string> userId, userName, avatarUrl;
    std::string content;
    /// Creation time as display text, and as ISO 8601 text.
    std::string createdAt;
    std::optional<std::string> createdAtIso;
    std::vector<Reaction> reactions;

    static constexpr std::string_view agentAuthor = "ilko";
    /// Written by the agent: the author is exactly "ilko".
    bool isAgent() const { return author == agentAuthor; }
    /// The content without its attachment lines, trimmed.
    std::string text() const { return MessageAttachment::split(content).text; }
    std::vector<MessageAttachment> attachments() const { return MessageAttachment::split(content).attachments; }

    bool operator==(const Message&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &Message::id},
                          Field{"author", &Message::author, Presence::defaulted},
                          Field{"content", &Message::content, Presence::defaulted},
                          Field{"reactions", &Message::reactions, Presence::defaulted},
                          Field{"user_id", &Message::userId},
                          Field{"user_name", &Message::userName},
                          Field{"avatar_url", &Message::avatarUrl},
                          Field{"created_at", &Message::createdAt, Presence::defaulted},
                          Field{"created_at_iso", &Message::createdAtIso}};
    }
};

} // namespace KeloAPIKit

// Coded once, in Message.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::Message>;
