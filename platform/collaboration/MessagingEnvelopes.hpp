/*
 * Gives each messaging reply a small struct whose single field is bound to the JSON key it arrives
 * under. The structs hold no logic; RecordCoding does the reading and writing from fields(), and
 * is instantiated in one source file. The key does not identify the envelope, since some share
 * one, so the caller has to pick the type that fits the route.
 */
#pragma once

// The one-key replies of the messaging routes.

#include "platform/collaboration/Conversation.hpp"
#include "platform/collaboration/DirectoryMember.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/collaboration/Participant.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

struct ConversationsEnvelope {
    std::vector<Conversation> conversations;
    static constexpr auto fields() { return std::tuple{Support::Field{"conversations", &ConversationsEnvelope::conversations}}; }
};

/// The messages of a thread, also the reply of sending one.
struct ThreadEnvelope {
    std::vector<Message> messages;
    static constexpr auto fields() { return std::tuple{Support::Field{"messages", &ThreadEnvelope::messages}}; }
};

// Shares its key with FindDMEnvelope, but here the id is a plain string, so the type cannot
// express a missing conversation.
struct ConversationCreatedEnvelope {
    std::string conversationId;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"conversation_id", &ConversationCreatedEnvelope::conversationId}};
    }
};

/// The direct conversation with one person; absent when there is none yet.
struct FindDMEnvelope {
    // nullopt is an ordinary answer here, so check it before using the id.
    std::optional<std::string> conversationId;
    static constexpr auto fields() { return std::tuple{Support::Field{"conversation_id", &FindDMEnvelope::conversationId}}; }
};

// Uses the same "members" key as DirectoryEnvelope with a different element type; these entries
// carry a conversation role.
struct ParticipantsEnvelope {
    std::vector<Participant> members;
    static constexpr auto fields() { return std::tuple{Support::Field{"members", &ParticipantsEnvelope::members}}; }
};

struct DirectoryEnvelope {
    std::vector<DirectoryMember> members;
    static constexpr auto fields() { return std::tuple{Support::Field{"members", &DirectoryEnvelope::members}}; }
};

} // namespace KeloAPIKit

// Coded once, in MessagingEnvelopes.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::ConversationsEnvelope>;
// Each extern line needs its matching instantiation in the source file, or code that uses the
// coding fails to link.
extern template struct Support::RecordCoding<KeloAPIKit::ThreadEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::ConversationCreatedEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::FindDMEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::ParticipantsEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::DirectoryEnvelope>;
