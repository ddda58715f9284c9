#pragma once

#include "platform/collaboration/Conversation.hpp"
#include "platform/collaboration/DirectoryMember.hpp"
#include "platform/collaboration/ImageUpload.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/collaboration/Participant.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/MessagesService.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The messages service of the in-memory back end: the seeded conversations and their
/// threads, sending as the signed-in user, new conversations, photo uploads and the images
/// they are served from. There is one in-memory workspace set, so the workspace arguments
/// play no part. Holds nothing of its own; any thread. Every call first checks that a token
/// pair is stored (KeloError::unauthorized, nothing changed); refusals are
/// KeloError::rejected, with nothing changed.
class MemoryMessagesService : public MessagesService {
public:
    MemoryMessagesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    std::vector<Conversation> conversations(const std::string& workspace, std::stop_token stop) override;
    /// 404 "not_found" for a conversation without a thread.
    std::vector<Message> thread(const std::string& conversationId, const std::string& workspace,
                                std::stop_token stop) override;
    /// Appends the message as written (400 "body_required" when only spaces and tabs), moves the
    /// conversation first and announces "message.created" then "conversation.updated". Answers
    /// the whole thread.
    std::vector<Message> send(const std::string& conversationId, const std::string& content,
                              const std::string& workspace, std::stop_token stop) override;
    /// A new conversation "c-<n>" first in the list, with an empty thread: a channel when
    /// asked, else a direct one with a known member, else a group. The member ids play no part.
    std::string createConversation(const std::string& workspace,
                                   const std::optional<std::string>& recipientId, const std::optional<std::string>& name,
                                   const std::vector<std::string>& memberIds, bool channel, std::stop_token stop) override;
    /// The first direct conversation whose id ends with the user id stripped of "u-".
    std::optional<std::string> findDirectMessage(const std::string& userId, const std::string& workspace,
                                                 std::stop_token stop) override;
    /// Every member, the signed-in one as "owner", whatever the conversation.
    std::vector<Participant> participants(const std::string& conversationId,
                                          const std::string& workspace, std::stop_token stop) override;
    /// The other members whose name holds the query, ignoring case.
    std::vector<DirectoryMember> directory(const std::string& query, const std::string& workspace,
                                           std::stop_token stop) override;
    /// Keeps the image (404 "not_found" for a conversation without a thread, 400 "bad_image"
    /// for no bytes); nothing is posted.
    ImageUpload uploadPhoto(const std::string& conversationId, const std::string& filename,
                            const std::string& contentType, const std::string& bytes,
                            const std::string& workspace, std::stop_token stop) override;
    /// The bytes of an image path "/images/<id>/file" (400 "bad_attachment_path" for any other
    /// path, 404 "not_found" for an image not kept).
    std::string attachment(const std::string& path, std::stop_token stop) override;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
