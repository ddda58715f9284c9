/*
 * Covers conversations, messages, participants, the member directory and photos in the in-memory
 * back end. Sending stores the message in its thread, moves the conversation to the front and
 * records two events, while creating a conversation records none. Later checks in a test build on
 * the order and ids left by earlier ones, as each send or creation changes what conversations()
 * lists first. A members service on the same state supplies the list that participants must match.
 */
#include "platform/memory/MemoryMessagesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryMembersService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

// The seeded conversations are found under this made-up id too, so the workspace argument does not
// filter anything here.
const std::string anyWorkspace = "ws-elsewhere";

struct MessagesFixture : MemoryServiceFixture {
    MemoryMessagesService messages{state, credentials};

    std::vector<std::string> conversationIds() {
        std::vector<std::string> ids;
        for (const Conversation& conversation : messages.conversations(anyWorkspace, {})) ids.push_back(conversation.id);
        return ids;
    }
};

TEST(MemoryMessagesServiceTest, SendingAppendsMovesTheConversationUpAndAnnouncesBoth) {
    MessagesFixture fixture;
    // Long enough to be cut in the conversation's snippet: with two spaces before and one after,
    // the message has 203 characters.
    const std::string long_(200, 'w');
    const std::vector<Message> thread = fixture.messages.send("c-launch", "  " + long_ + " ", anyWorkspace, {});
    ASSERT_EQ(thread.size(), 2u);
    const Message& sent = thread.back();
    EXPECT_EQ(sent.id, "m-101");
    EXPECT_EQ(sent.author, "user");
    EXPECT_EQ(sent.userId, "u-maren");
    EXPECT_EQ(sent.userName, "Maren O.");
    // The text is stored as sent, with its outer spaces.
    EXPECT_EQ(sent.content, "  " + long_ + " ");
    EXPECT_EQ(sent.createdAt, memoryStamp(MemoryServiceFixture::start));
    EXPECT_EQ(sent.createdAtIso, "2026-09-13T08:00:00Z");
    EXPECT_TRUE(sent.reactions.empty());

    const std::vector<Conversation> conversations = fixture.messages.conversations(anyWorkspace, {});
    EXPECT_EQ(conversations.front().id, "c-launch");
    // The snippet keeps the first 120 characters, spaces included: 2 spaces and 118 letters.
    EXPECT_EQ(conversations.front().snippet, "  " + long_.substr(0, 118));
    EXPECT_EQ(conversations.front().lastMessageAtIso, "2026-09-13T08:00:00Z");
    EXPECT_EQ(conversations.front().displayName, "Launch Crew");

    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, "message.created");
    EXPECT_EQ(changes[0].id, "m-101");
    // Unlike the conversation's snippet, the one in the event carries all 203 characters.
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"conversation_id", "c-launch"}, {"snippet", "  " + long_ + " "}}));
    EXPECT_EQ(changes[1].kind, "conversation.updated");
    // The two events have consecutive numbers, the message first and then the conversation it
    // changed.
    EXPECT_EQ(changes[1].seq, changes[0].seq + 1);
    EXPECT_EQ(changes[1].hint, JSONValue::object({{"conversation_id", "c-launch"}}));

    // A lone newline counts as a message, while the spaces and tab in the next call count as no
    // body at all.
    EXPECT_EQ(fixture.messages.send("c-tobin", "\n", anyWorkspace, {}).back().content, "\n");
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.send("c-tobin", " \t ", anyWorkspace, {}); }),
              KeloError::rejected(400, "body_required"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.send("c-nope", "hi", anyWorkspace, {}); }),
              KeloError::rejected(404, "not_found"));

    // A thread without its conversation row takes the message and announces nothing.
    fixture.state->withSeed([](MemorySeed& seed) { seed.threads["c-orphan"] = {}; });
    const std::int64_t before = fixture.changesAfter().back().seq;
    // A stored thread is enough for sending to work, even an empty one. The id c-nope above has no
    // thread and gives a 404.
    EXPECT_EQ(fixture.messages.send("c-orphan", "hello", anyWorkspace, {}).size(), 1u);
    EXPECT_TRUE(fixture.changesAfter(before).empty());
    // c-tobin was sent to last and so leads. The orphan thread does not gain a row in the list.
    EXPECT_EQ(fixture.conversationIds(), (std::vector<std::string>{"c-tobin", "c-launch"}));
}

TEST(MemoryMessagesServiceTest, NewConversationsAndDirectMessages) {
    MessagesFixture fixture;
    struct Case {
        const char* name;
        std::optional<std::string> recipient, title;
        bool channel;
        std::string kind, displayName;
    };
    // A known member makes a direct message under the member's name, and an unknown one falls back
    // to a group. A missing title gets the default name, but an empty title is kept. The channel
    // flag decides the kind, yet a known member's name still wins over the title.
    const Case cases[] = {
        {"a member", "u-ilse", {}, false, "dm", "Ilse Varga"},
        {"an unknown recipient, no name", "u-nobody", {}, false, "group", "New conversation"},
        {"an empty name counts", {}, "", false, "group", ""},
        {"a channel with a name", {}, "mixing", true, "channel", "mixing"},
        {"a channel with a member", "u-tobin", "ignored", true, "channel", "Tobin Asare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = fixture.messages.createConversation(anyWorkspace, c.recipient, c.title, {"u-x"}, c.channel, {});
        // A new conversation is put at the front, so the first entry is the one just made.
        const Conversation made = fixture.messages.conversations(anyWorkspace, {}).front();
        EXPECT_EQ(made.id, id);
        EXPECT_EQ(made.kind, c.kind);
        EXPECT_EQ(made.displayName, c.displayName);
        EXPECT_EQ(made.snippet, std::nullopt);
        EXPECT_TRUE(fixture.messages.thread(id, anyWorkspace, {}).empty());
    }
    // The five cases drew 101 to 105, one id each.
    EXPECT_EQ(fixture.conversationIds().front(), "c-105");

    EXPECT_EQ(fixture.messages.findDirectMessage("u-tobin", anyWorkspace, {}), "c-tobin");
    EXPECT_EQ(fixture.messages.findDirectMessage("u-ilse", anyWorkspace, {}), std::nullopt); // c-101 ends in 101
    // The lookup compares the part after "u-" with the end of the conversation id and does not
    // look at the recipient it was made for. So u-101 finds c-101, which was created for u-ilse.
    EXPECT_EQ(fixture.messages.findDirectMessage("u-101", anyWorkspace, {}), "c-101");
    // An empty id matches the end of any conversation id, so the first direct message in the list
    // is returned. c-101 is newer than c-tobin, and the conversations made after it are groups and
    // channels.
    EXPECT_EQ(fixture.messages.findDirectMessage("", anyWorkspace, {}), "c-101");
    EXPECT_TRUE(fixture.state->storedEvents().empty());
}

TEST(MemoryMessagesServiceTest, MembersParticipantsAndTheDirectory) {
    MessagesFixture fixture;
    MemoryMembersService members(fixture.state, fixture.credentials);
    const std::vector<WorkspaceMember> all = members.list();
    ASSERT_EQ(all.size(), 3u);
    // The conversation id is one that does not exist: the participants are the workspace's members
    // whatever the conversation.
    const std::vector<Participant> participants = fixture.messages.participants("c-anything", anyWorkspace, {});
    ASSERT_EQ(participants.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(participants[i].id, all[i].id);
        // The role is derived from who is signed in: that member is the owner and the others are
        // plain members.
        EXPECT_EQ(participants[i].role, all[i].isSelf ? "owner" : "member");
    }
    const auto names = [&](const std::string& query) {
        std::vector<std::string> found;
        for (const DirectoryMember& member : fixture.messages.directory(query, anyWorkspace, {})) found.push_back(member.name);
        return found;
    };
    // An empty query lists everyone but the signed-in member, who is not found by name either, as
    // "maren" shows below.
    EXPECT_EQ(names(""), (std::vector<std::string>{"Tobin Asare", "Ilse Varga"}));
    EXPECT_EQ(names("VARG"), (std::vector<std::string>{"Ilse Varga"}));
    EXPECT_EQ(names("maren"), (std::vector<std::string>{}));
    // The query may match in the middle of a name, here from the space between the two parts.
    EXPECT_EQ(names(" asare"), (std::vector<std::string>{"Tobin Asare"}));
    EXPECT_EQ(names("halvorne.example"), (std::vector<std::string>{}));

    MemoryMembersService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.list(); }), KeloError::unauthorized());
}

TEST(MemoryMessagesServiceTest, PhotosAreKeptAndServedFromTheirImagePath) {
    MessagesFixture fixture;
    const ImageUpload upload = fixture.messages.uploadPhoto("c-tobin", "mix.png", "image/png", "PNGDATA", anyWorkspace, {});
    EXPECT_EQ(upload.publicPath, "/images/" + upload.id + "/file");
    EXPECT_EQ(fixture.messages.attachment(upload.publicPath, {}), "PNGDATA");
    EXPECT_EQ(fixture.messages.thread("c-tobin", anyWorkspace, {}).size(), 2u);
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.uploadPhoto("c-nope", "a", "image/png", "x", anyWorkspace, {}); }),
              KeloError::rejected(404, "not_found"));
    // The conversation exists, so it is the empty contents that are refused.
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.uploadPhoto("c-tobin", "a", "image/png", "", anyWorkspace, {}); }),
              KeloError::rejected(400, "bad_image"));
    // A path outside /images/ is a bad request, while a well-formed image path with an unknown id
    // is a 404.
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.attachment("/files/f-101/file", {}); }),
              KeloError::rejected(400, "bad_attachment_path"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.messages.attachment("/images/img-999/file", {}); }),
              KeloError::rejected(404, "not_found"));

    MemoryMessagesService signedOut(fixture.state, fixture.signedOut);
    // The ids and the photo path used here exist, so without the credential check several of these
    // calls would succeed.
    const std::function<void()> calls[] = {
        [&] { signedOut.conversations("", {}); },
        [&] { signedOut.thread("c-tobin", "", {}); },
        [&] { signedOut.send("c-tobin", "hi", "", {}); },
        [&] { signedOut.createConversation("", {}, {}, {}, false, {}); },
        [&] { signedOut.findDirectMessage("u-tobin", "", {}); },
        [&] { signedOut.participants("c-tobin", "", {}); },
        [&] { signedOut.directory("", "", {}); },
        [&] { signedOut.uploadPhoto("c-tobin", "a", "image/png", "x", "", {}); },
        [&] { signedOut.attachment(upload.publicPath, {}); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // The count is the same as before the refused uploads and the signed-out send, so none of them
    // left a message in the thread.
    EXPECT_EQ(fixture.messages.thread("c-tobin", anyWorkspace, {}).size(), 2u);
}

} // namespace
} // namespace KeloAPIKit
