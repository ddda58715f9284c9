/*
 * Exercises messaging, photo attachments, notifications, search, members and presentations through
 * the fixture's signed-in client. The tests follow one pattern: read the seeded state, change it
 * through a service, then read it again through another call, so that the change is seen to be
 * stored and not merely echoed. Exact counts and first positions depend on the seeded records and
 * on the order of the steps. Refused calls are compared by status and code.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

constexpr const char* workspace = "ws-halvorne";

TEST_F(PlatformProgramTest, AMessageIsPostedAndReadBack) {
    live.signIn();
    auto messages = live.backend.messages();

    const auto conversations = messages->conversations(workspace, {});
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[0].id, "c-tobin");

    // The second line looks like an attachment path but names no uploaded image; it must come back
    // untouched as text. The answer to a send is the whole thread, here one seeded message plus
    // the new one.
    const auto answered = messages->send("c-launch", "Mix v3 is up\n/images/none/file", workspace, {});
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered.back().content, "Mix v3 is up\n/images/none/file");
    const auto thread = messages->thread("c-launch", workspace, {});
    EXPECT_EQ(thread, answered);
    EXPECT_EQ(thread.back().userId, "u-maren");
    // Conversations are ordered by latest activity: the new message moves "c-launch" ahead of
    // "c-tobin", which was first before.
    EXPECT_EQ(messages->conversations(workspace, {}).front().id, "c-launch");

    // A body of only whitespace counts as empty.
    EXPECT_EQ(keloErrorOf([&] { return messages->send("c-launch", " \t", workspace, {}); }),
              KeloError::rejected(400, "body_required"));
    EXPECT_EQ(keloErrorOf([&] { return messages->thread("c-nowhere", workspace, {}); }),
              KeloError::rejected(404, "not_found"));
}

TEST_F(PlatformProgramTest, ConversationsAreStartedFoundAndListed) {
    live.signIn();
    auto messages = live.backend.messages();

    // The inputs decide the kind: a recipient gives "dm", a title alone gives "group", and a title
    // with `channel` set gives "channel". The rows are filled by position, so the field order
    // matters.
    struct Case {
        const char* name;
        std::optional<std::string> recipient, title;
        bool channel;
        const char* kind;
        const char* displayName;
    };
    const Case cases[] = {
        {"direct", "u-ilse", std::nullopt, false, "dm", "Ilse Varga"},
        {"group", std::nullopt, "Mastering", false, "group", "Mastering"},
        {"channel", std::nullopt, "Releases", true, "channel", "Releases"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two participants are passed in all three rows. In the direct row the recipient
        // still decides the kind and the display name, "Ilse Varga".
        const std::string id =
            messages->createConversation(workspace, c.recipient, c.title, {"u-tobin", "u-ilse"}, c.channel, {});
        // A conversation without messages still counts as the most recent, so the new one is found
        // at the front.
        const Conversation first = messages->conversations(workspace, {}).front();
        EXPECT_EQ(first.id, id);
        EXPECT_EQ(first.kind, c.kind);
        EXPECT_EQ(first.displayName, c.displayName);
        EXPECT_TRUE(messages->thread(id, workspace, {}).empty());
    }

    // The lookup finds the seeded conversation; for an unknown user it gives an empty result, not
    // an error.
    EXPECT_EQ(messages->findDirectMessage("u-tobin", workspace, {}), "c-tobin");
    EXPECT_EQ(messages->findDirectMessage("u-nobody", workspace, {}), std::nullopt);

    const auto participants = messages->participants("c-launch", workspace, {});
    ASSERT_EQ(participants.size(), 3u);
    EXPECT_EQ(participants[0].role, "owner");
    // The search text is trimmed before matching, so the space and the tab do not prevent the hit.
    const auto directory = messages->directory(" ilse\t", workspace, {});
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(directory[0].email, "ilse@halvorne.example");
}

TEST_F(PlatformProgramTest, APhotoIsUploadedAndFetchedAsAnAttachment) {
    live.signIn();
    auto messages = live.backend.messages();
    // The length is given because the data ends in two zero bytes: built from the literal alone,
    // the string would stop at the first and hold 8 bytes, not 10.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0", 10);

    const ImageUpload uploaded = messages->uploadPhoto("c-tobin", "desk.png", "image/png", bytes, workspace, {});
    EXPECT_EQ(uploaded.sizeBytes, 10);
    EXPECT_EQ(uploaded.originalFilename, "desk.png");
    // The path is built from the returned id, and the comparison covers the zero bytes, so a
    // transfer that cut the body at one would fail.
    EXPECT_EQ(messages->attachment(MessageAttachment::imagePath(uploaded.id), {}), bytes);

    EXPECT_EQ(keloErrorOf([&] { return messages->attachment("/images/img-nowhere/file", {}); }),
              KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return messages->uploadPhoto("c-nowhere", "a.png", "image/png", bytes, workspace, {}); }),
              KeloError::rejected(404, "not_found"));
}

TEST_F(PlatformProgramTest, NotificationsAreMarkedRead) {
    live.signIn();
    auto notifications = live.backend.notifications();

    const NotificationPage before = notifications->list(10);
    ASSERT_EQ(before.notifications.size(), 1u);
    EXPECT_FALSE(before.notifications[0].read);
    EXPECT_EQ(before.unreadCount, 1);

    notifications->markRead("n-1");
    const NotificationPage after = notifications->list(10);
    ASSERT_EQ(after.notifications.size(), 1u);
    EXPECT_TRUE(after.notifications[0].read);
    EXPECT_EQ(after.unreadCount, 0);

    // With nothing left unread this must still succeed and leave the count at 0.
    notifications->markAllRead();
    EXPECT_EQ(notifications->list(10).unreadCount, 0);
    // A limit of 0 means no entries; it does not mean unlimited.
    EXPECT_TRUE(notifications->list(0).notifications.empty());
}

TEST_F(PlatformProgramTest, SearchFindsWorkspaceRecordsAndMembersAreListed) {
    live.signIn();
    auto search = live.backend.search();

    const auto hits = search->search("pricing", std::string("docs"), std::nullopt);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].kind, SearchHit::Kind::doc);
    EXPECT_EQ(hits[0].id, "doc-1");
    // "all" must find more than "docs" alone, which shows that the type filter really narrows the
    // result.
    const auto everything = search->search("pricing", std::string("all"), std::nullopt);
    EXPECT_GT(everything.size(), hits.size());
    EXPECT_EQ(search->search("pricing", std::nullopt, 1).size(), 1u);
    // The list is refused as a whole, not answered with the hits for "docs" alone.
    EXPECT_EQ(keloErrorOf([&] { return search->search("pricing", std::string("docs,notes"), std::nullopt); }),
              KeloError::rejected(400, "invalid_types"));

    const auto members = live.backend.members()->list();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].id, "u-maren");
    // The first member is the signed-in user, the same "u-maren" recorded as the sender in the
    // message test.
    EXPECT_TRUE(members[0].isSelf);
}

TEST_F(PlatformProgramTest, PresentationsRoundTrip) {
    live.signIn();
    auto presentations = live.backend.presentations();

    const PresentationDetail made = presentations->create("Mix review", std::nullopt, std::string("f-reports"));
    EXPECT_EQ(made.slug, "mix-review");
    EXPECT_EQ(made.folderId, "f-reports");
    EXPECT_EQ(presentations->get("mix-review").id, made.id);

    // The folder and the search text apply together, and the new presentation is the only one that
    // meets both.
    const PresentationPage found = presentations->list(std::nullopt, std::string("f-reports"), std::string("review"), 10);
    ASSERT_EQ(found.presentations.size(), 1u);
    EXPECT_EQ(found.presentations[0].id, made.id);

    EXPECT_EQ(presentations->update(made.id, std::string("Mix review v2"), std::nullopt).title, "Mix review v2");
    // This two-argument update sets the folder, and an empty optional takes the presentation out
    // of it. The title set one line earlier must survive.
    const PresentationDetail unfiled = presentations->update(made.id, std::optional<std::string>());
    EXPECT_EQ(unfiled.folderId, std::nullopt);
    EXPECT_EQ(unfiled.title, "Mix review v2");
    EXPECT_EQ(presentations->setImportant(made.id, true), (PresentationImportant{true, made.id, true}));
    EXPECT_TRUE(presentations->get(made.id).isImportant);

    EXPECT_EQ(keloErrorOf([&] { return presentations->get("nope"); }), KeloError::rejected(404, "not_found"));
}

} // namespace
