/*
 * Answers chat requests from the shared state. A conversation lives in two places, a row in
 * seed.conversations and a message list in seed.threads under the same id; createConversation
 * fills both, while send appends to the thread and then refreshes the row. Row order is listing
 * order, so a new or just-used conversation goes to the front. The credential check opens each
 * operation, and each change to a conversation runs in one turn so that thread, row and events
 * agree.
 */
#include "platform/memory/MemoryMessagesService.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>

namespace KeloAPIKit {

MemoryMessagesService::MemoryMessagesService(std::shared_ptr<MemoryState> state,
                                             std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<Conversation> MemoryMessagesService::conversations(const std::string&, std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.conversations; });
}

std::vector<Message> MemoryMessagesService::thread(const std::string& conversationId,
                                                   const std::string&, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](const MemorySeed& seed) {
        const auto thread = seed.threads.find(conversationId);
        if (thread == seed.threads.end()) throw KeloError::rejected(404, "not_found");
        return thread->second;
    });
}

std::vector<Message> MemoryMessagesService::send(const std::string& conversationId, const std::string& content,
                                                 const std::string&, std::stop_token) {
    gate_.check();
    // Only this test uses the trimmed text; the message keeps the content as sent, outer spaces
    // included.
    if (Support::UnicodeSpace::trimmedHorizontal(content).empty()) throw KeloError::rejected(400, "body_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        MemorySeed& seed = turn.seed;
        const auto thread = seed.threads.find(conversationId);
        // Refused before an id is drawn or anything is written, so a failed send leaves the state
        // as it was.
        if (thread == seed.threads.end()) throw KeloError::rejected(404, "not_found");
        Message message;
        message.id = turn.nextId("m");
        message.author = "user";
        message.userId = seed.profile.userId;
        // A profile without a display name signs with its email.
        message.userName = seed.profile.displayName.value_or(seed.profile.email);
        message.content = content;
        message.createdAt = memoryStamp(turn.now());
        message.createdAtIso = Support::internetDateTime(turn.now());
        thread->second.push_back(message);

        const auto row = std::ranges::find(seed.conversations, conversationId, &Conversation::id);
        // A thread without a row still takes the message, but then there is nothing to reorder and
        // no event goes out.
        if (row == seed.conversations.end()) return thread->second;
        // Works on a copy, since erase destroys the row and invalidates its iterator. With three
        // rows, a message to the third leaves them in the order third, first, second.
        Conversation moved = *row;
        // Cut at 120 graphemes rather than bytes, so a multi-byte character is not split; the
        // thread keeps the full text.
        moved.snippet = Support::Text::graphemePrefix(content, 120);
        moved.lastMessageAt = message.createdAt;
        moved.lastMessageAtIso = message.createdAtIso;
        seed.conversations.erase(row);
        seed.conversations.insert(seed.conversations.begin(), std::move(moved));
        turn.emitEvent("message.created", "message", message.id, seed.profile.userId,
                       JSONValue::object({{"conversation_id", conversationId}, {"snippet", content}}));
        turn.emitEvent("conversation.updated", "conversation", conversationId, seed.profile.userId,
                       JSONValue::object({{"conversation_id", conversationId}}));
        return thread->second;
    });
}

std::string MemoryMessagesService::createConversation(const std::string&,
                                                      const std::optional<std::string>& recipientId,
                                                      const std::optional<std::string>& name,
                                                      const std::vector<std::string>&, bool channel, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        MemorySeed& seed = turn.seed;
        Conversation made;
        made.id = turn.nextId("c");
        // Without a recipient the iterator is the end one, so an absent recipient and an id that
        // no member has are treated alike below.
        const auto member = recipientId ? std::ranges::find(seed.members, *recipientId, &WorkspaceMember::id)
                                        : seed.members.end();
        const bool found = member != seed.members.end();
        // The channel flag wins over the recipient: a channel made with a known recipient has kind
        // "channel" but still takes that member's name. An unknown or absent recipient without the
        // flag gives a "group", called by the given name or "New conversation".
        made.kind = channel ? "channel" : found ? "dm" : "group";
        made.displayName = found ? member->name : name.value_or("New conversation");
        made.lastMessageAt = memoryStamp(turn.now());
        seed.conversations.insert(seed.conversations.begin(), made);
        // The empty thread must exist from the start, because thread, send and uploadPhoto refuse
        // an id that has no entry here.
        seed.threads[made.id] = {};
        return made.id;
    });
}

std::optional<std::string> MemoryMessagesService::findDirectMessage(const std::string& userId,
                                                                    const std::string&,
                                                                    std::stop_token) {
    gate_.check();
    std::string key = userId;
    // Each pass searches from the front again, so a pair that only forms after an erase goes too:
    // "uu--x" becomes "u-x", then "x". The key shrinks by two each time, so the loop ends.
    for (std::size_t at; (at = key.find("u-")) != std::string::npos;) key.erase(at, 2);
    return state_->withSeed([&](const MemorySeed& seed) -> std::optional<std::string> {
        // Takes the first match in listing order, and passes over channels and groups whatever
        // their ids.
        const auto found = std::ranges::find_if(seed.conversations, [&](const Conversation& conversation) {
            return conversation.kind == "dm" && conversation.id.ends_with(key);
        });
        if (found == seed.conversations.end()) return std::nullopt;
        return found->id;
    });
}

std::vector<Participant> MemoryMessagesService::participants(const std::string&, const std::string&,
                                                             std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) {
        std::vector<Participant> listed;
        // The conversation plays no part: every workspace member is listed, with the signed-in
        // user's own entry as "owner".
        for (const WorkspaceMember& member : seed.members) {
            listed.push_back(Participant{member.id, member.name, member.avatarUrl, member.isSelf ? "owner" : "member"});
        }
        return listed;
    });
}

std::vector<DirectoryMember> MemoryMessagesService::directory(const std::string& query,
                                                              const std::string&, std::stop_token) {
    gate_.check();
    const std::string needle = Support::Text::lowercased(query);
    return state_->withSeed([&](const MemorySeed& seed) {
        std::vector<DirectoryMember> listed;
        for (const WorkspaceMember& member : seed.members) {
            if (member.isSelf) continue;
            // An empty query skips this filter and lists everyone but the user. Otherwise the
            // lowercased name must contain the lowercased query anywhere, so "AN" finds "Joanna";
            // the email is not searched.
            if (!needle.empty() && Support::Text::lowercased(member.name).find(needle) == std::string::npos) continue;
            listed.push_back(DirectoryMember{member.id, member.name, member.email, member.avatarUrl});
        }
        return listed;
    });
}

ImageUpload MemoryMessagesService::uploadPhoto(const std::string& conversationId,
                                               const std::string& filename,
                                               const std::string& contentType, const std::string& bytes,
                                               const std::string&, std::stop_token) {
    gate_.check();
    // The conversation is checked before the bytes, so an empty photo for an unknown conversation
    // answers 404, not 400. The upload adds no message to the thread.
    const bool known = state_->withSeed([&](const MemorySeed& seed) { return seed.threads.contains(conversationId); });
    if (!known) throw KeloError::rejected(404, "not_found");
    if (bytes.empty()) throw KeloError::rejected(400, "bad_image");
    // The chat sends a photo's name as text; an empty one is no name at all.
    return state_->storeImage(filename.empty() ? std::nullopt : std::optional<std::string>(filename), contentType, bytes);
}

std::string MemoryMessagesService::attachment(const std::string& path, std::stop_token) {
    gate_.check();
    const auto id = MessageAttachment::imageId(path);
    // A path that yields no image id is refused as 400, before the state is read; an id without a
    // stored image is 404.
    if (!id) throw KeloError::rejected(400, "bad_attachment_path");
    return state_->withSeed([&](const MemorySeed& seed) {
        const auto image = seed.images.find(*id);
        if (image == seed.images.end()) throw KeloError::rejected(404, "not_found");
        return image->second;
    });
}

} // namespace KeloAPIKit
