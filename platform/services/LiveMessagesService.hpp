#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/MessagesService.hpp"

namespace KeloAPIKit {

/// MessagesService over the platform's HTTP API through the back end's client: one authorised
/// request per call ("workspace" on every route but the image fetch), nothing kept; every
/// failure is the client's KeloError, unchanged, apart from the attachment path check.
class LiveMessagesService final : public LiveService<MessagesService> {
public:
    using LiveService::LiveService;

    std::vector<Conversation> conversations(const std::string& workspace, std::stop_token stop) override;
    std::vector<Message> thread(const std::string& conversationId, const std::string& workspace,
                                std::stop_token stop) override;
    std::vector<Message> send(const std::string& conversationId, const std::string& content,
                              const std::string& workspace, std::stop_token stop) override;
    std::string createConversation(const std::string& workspace, const std::optional<std::string>& recipientId,
                                   const std::optional<std::string>& name, const std::vector<std::string>& memberIds,
                                   bool channel, std::stop_token stop) override;
    std::optional<std::string> findDirectMessage(const std::string& userId, const std::string& workspace,
                                                 std::stop_token stop) override;
    std::vector<Participant> participants(const std::string& conversationId, const std::string& workspace,
                                          std::stop_token stop) override;
    std::vector<DirectoryMember> directory(const std::string& query, const std::string& workspace,
                                           std::stop_token stop) override;
    ImageUpload uploadPhoto(const std::string& conversationId, const std::string& filename,
                            const std::string& contentType, const std::string& data, const std::string& workspace,
                            std::stop_token stop) override;
    std::string attachment(const std::string& attachmentPath, std::stop_token stop) override;
};

} // namespace KeloAPIKit
