/*
 * Maps conversations, messages, members and images to HTTP routes and returns the useful part of
 * each answer's envelope. The calls share no state: the workspace is passed in each time and
 * travels as a query item, even on the POST requests, while the JSON body carries only the
 * content. Fetching an image is the exception, since its route is rebuilt from an id taken out of
 * the given path.
 */
#include "platform/services/LiveMessagesService.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/collaboration/MessagingEnvelopes.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "platform/services/RequestParts.hpp"

namespace KeloAPIKit {
namespace {

std::vector<QueryItem> inWorkspace(const std::string& workspace) { return {{"workspace", workspace}}; }

// Only blanks and tabs: a line break in a search is the user's and goes to the server.
std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone must leave here, because substr would throw for a start at npos.
    // Otherwise both ends are found by index: for "  ann \t" the first is 2 and the last 4, so 4 -
    // 2 + 1 = 3 characters, "ann", remain. The view points into the caller's text.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::vector<Conversation> LiveMessagesService::conversations(const std::string& workspace, std::stop_token stop) {
    return client_->get<ConversationsEnvelope>("/api/messages", inWorkspace(workspace), stop).conversations;
}

std::vector<Message> LiveMessagesService::thread(const std::string& conversationId, const std::string& workspace,
                                                 std::stop_token stop) {
    return client_->get<ThreadEnvelope>(messagePath(conversationId, ""), inWorkspace(workspace), stop).messages;
}

std::vector<Message> LiveMessagesService::send(const std::string& conversationId, const std::string& content,
                                               const std::string& workspace, std::stop_token stop) {
    // The answer has the same envelope as thread, so the caller gets the messages the server sends
    // back, not just a confirmation.
    return client_
        ->send<ThreadEnvelope>("POST", messagePath(conversationId, ""), inWorkspace(workspace),
                               JSONValue::object({{"content", content}}), true, true, stop)
        .messages;
}

std::string LiveMessagesService::createConversation(const std::string& workspace,
                                                    const std::optional<std::string>& recipientId,
                                                    const std::optional<std::string>& name,
                                                    const std::vector<std::string>& memberIds, bool channel,
                                                    std::stop_token stop) {
    JSONValue::Object body;
    putIfGiven(body, "recipient_id", recipientId);
    putIfGiven(body, "name", name);
    // Members are left out of the body when they say nothing: an empty list sends no "member_ids",
    // and a false channel sends no "channel" instead of an explicit false.
    if (!memberIds.empty()) body.emplace("member_ids", JSONValue::stringArray(memberIds));
    if (channel) body.emplace("channel", JSONValue(true));
    return client_
        ->send<ConversationCreatedEnvelope>("POST", "/api/messages", inWorkspace(workspace), JSONValue(std::move(body)),
                                            true, true, stop)
        .conversationId;
}

std::optional<std::string> LiveMessagesService::findDirectMessage(const std::string& userId,
                                                                  const std::string& workspace, std::stop_token stop) {
    // The id stays optional up to the caller, so an answer without a conversation is a normal
    // outcome and not an error.
    return client_->get<FindDMEnvelope>(resourcePath("/api/messages/dm/", userId, ""), inWorkspace(workspace), stop)
        .conversationId;
}

std::vector<Participant> LiveMessagesService::participants(const std::string& conversationId,
                                                           const std::string& workspace, std::stop_token stop) {
    return client_->get<ParticipantsEnvelope>(messagePath(conversationId, "/members"), inWorkspace(workspace), stop)
        .members;
}

std::vector<DirectoryMember> LiveMessagesService::directory(const std::string& query, const std::string& workspace,
                                                            std::stop_token stop) {
    std::vector<QueryItem> items = inWorkspace(workspace);
    // A query of only blanks sends no "q" at all, the same request as for an empty query. The view
    // refers to query, so the item gets a string of its own.
    if (const std::string_view q = trimmedBlanks(query); !q.empty()) items.emplace_back("q", std::string(q));
    return client_->get<DirectoryEnvelope>("/api/messages/members", items, stop).members;
}

ImageUpload LiveMessagesService::uploadPhoto(const std::string& conversationId, const std::string& filename,
                                             const std::string& contentType, const std::string& data,
                                             const std::string& workspace, std::stop_token stop) {
    return client_->upload<ImageUpload>(messagePath(conversationId, "/photo"), inWorkspace(workspace),
                                        MultipartFile{"file", filename, contentType, data}, stop);
}

std::string LiveMessagesService::attachment(const std::string& attachmentPath, std::stop_token stop) {
    // The given path is never requested itself. Only the image id found in it is used, placed into
    // the fixed image route; without an id the call fails here with a 400 made locally, before any
    // request.
    const std::optional<std::string> id = MessageAttachment::imageId(attachmentPath);
    if (!id) throw KeloError::rejected(400, "bad_attachment_path");
    return client_->download(resourcePath("/api/images/", *id, "/file"), {}, stop).data;
}

} // namespace KeloAPIKit
