#pragma once

#include "platform/collaboration/Conversation.hpp"
#include "platform/collaboration/DirectoryMember.hpp"
#include "platform/collaboration/ImageUpload.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/collaboration/Participant.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The workspace chat: conversations, threads, direct and group conversations, participants,
/// the member directory, photos and attached images. `workspace` is the workspace's id, sent
/// as given (also when empty). Held as std::shared_ptr; any thread, concurrently. Every call
/// blocks until the platform answered and throws KeloError.
class MessagesService {
public:
    virtual ~MessagesService() = default;

    virtual std::vector<Conversation> conversations(const std::string& workspace, std::stop_token stop) = 0;
    virtual std::vector<Message> thread(const std::string& conversationId, const std::string& workspace,
                                        std::stop_token stop) = 0;
    /// Posts `content` as given; the thread as the platform answers it after the post.
    virtual std::vector<Message> send(const std::string& conversationId, const std::string& content,
                                      const std::string& workspace, std::stop_token stop) = 0;
    /// The new conversation's id. The recipient (a direct conversation) and the name count only
    /// when given and not empty, the members only when there are some; the platform decides
    /// whether the combination makes sense.
    virtual std::string createConversation(const std::string& workspace, const std::optional<std::string>& recipientId,
                                           const std::optional<std::string>& name,
                                           const std::vector<std::string>& memberIds, bool channel,
                                           std::stop_token stop) = 0;
    /// The direct conversation with `userId`; nullopt while there is none yet.
    virtual std::optional<std::string> findDirectMessage(const std::string& userId, const std::string& workspace,
                                                         std::stop_token stop) = 0;
    virtual std::vector<Participant> participants(const std::string& conversationId, const std::string& workspace,
                                                  std::stop_token stop) = 0;
    /// Members matching `query` (trimmed of blanks and tabs; an empty query lists them all).
    virtual std::vector<DirectoryMember> directory(const std::string& query, const std::string& workspace,
                                                   std::stop_token stop) = 0;
    virtual ImageUpload uploadPhoto(const std::string& conversationId, const std::string& filename,
                                    const std::string& contentType, const std::string& data,
                                    const std::string& workspace, std::stop_token stop) = 0;
    /// The bytes of the image an attachment line names (MessageAttachment::imageId).
    /// KeloError::rejected(400, "bad_attachment_path"), before anything is sent, when it names none.
    virtual std::string attachment(const std::string& attachmentPath, std::stop_token stop) = 0;
};

} // namespace KeloAPIKit
