/*
 * Exercises the in-memory notifications service through its list pages, its read marks and the
 * event frames those marks store. The tests push extra notifications into the seeded state, call
 * the service, then check the returned page and the frames read back from the same state. Frames
 * are checked by position, so the order of the mark calls matters. A second service with
 * signed-out credentials runs over that state to show that refused calls leave no trace.
 */
#include "platform/memory/MemoryNotificationsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

struct NotificationsFixture : MemoryServiceFixture {
    MemoryNotificationsService notifications{state, credentials};

    KeloNotification notification(std::string id, bool read) const {
        KeloNotification made;
        made.id = std::move(id);
        made.kind = "mention";
        made.title = "T";
        made.read = read;
        made.createdAt = "Sep 13, 2026 08:41";
        return made;
    }
    // Keeps the stored order while skipping frames whose variant holds another type, so index 0 is
    // the first notification frame and not the first event of the state.
    std::vector<EventsNotification> notificationFrames() const {
        std::vector<EventsNotification> found;
        for (const EventsFrame& frame : state->storedEvents()) {
            if (const auto* n = std::get_if<EventsNotification>(&frame.value)) found.push_back(*n);
        }
        return found;
    }
};

TEST(MemoryNotificationsServiceTest, ListsTakeTheLimitAndCountTheWholeList) {
    NotificationsFixture fixture;
    fixture.state->withSeed([&](MemorySeed& seed) {
        seed.notifications.push_back(fixture.notification("n-2", true));
        seed.notifications.push_back(fixture.notification("n-3", false));
    });
    const std::string workspace = fixture.state->activeWorkspaceId();
    struct Case {
        std::int64_t limit;
        std::vector<std::string> ids;
    };
    // A limit of zero or below gives an empty page, and 50 simply returns the three that exist.
    // The counts ignore the limit: n-1 and n-3 are unread, so unreadCount is 2 even for the empty
    // pages.
    const Case cases[] = {{0, {}}, {-4, {}}, {2, {"n-1", "n-2"}}, {50, {"n-1", "n-2", "n-3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const NotificationPage page = fixture.notifications.list(c.limit);
        std::vector<std::string> ids;
        for (const auto& n : page.notifications) ids.push_back(n.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(page.unreadCount, 2);
        EXPECT_EQ(page.unreadByWorkspace, (std::map<std::string, std::int64_t>{{workspace, 2}}));
    }
    fixture.notifications.markAllRead();
    const NotificationPage read = fixture.notifications.list(1);
    EXPECT_EQ(read.unreadCount, 0);
    // The page names the workspace even at 0; the frame does not.
    EXPECT_EQ(read.unreadByWorkspace, (std::map<std::string, std::int64_t>{{workspace, 0}}));
    const auto frames = fixture.notificationFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, "notification.read_all");
    EXPECT_EQ(frames[0].id, "");
    EXPECT_EQ(frames[0].notification, std::nullopt);
    EXPECT_EQ(frames[0].unreadCount, 0);
    EXPECT_TRUE(frames[0].byWorkspace.empty());
}

TEST(MemoryNotificationsServiceTest, ReadMarksMarkEveryMatchAndAnnounceTheFirst) {
    NotificationsFixture fixture;
    fixture.state->withSeed([&](MemorySeed& seed) {
        // A second row under the seeded id n-1. With n-9 added there are three unread rows, which
        // lets the counts below show whether a mark reaches duplicates.
        KeloNotification twin = fixture.notification("n-1", false);
        twin.title = "twin";
        seed.notifications.push_back(twin);
        seed.notifications.push_back(fixture.notification("n-9", false));
    });
    fixture.notifications.markRead("n-1");
    fixture.notifications.markRead("n-unknown");
    fixture.notifications.markAllRead();
    fixture.notifications.markAllRead();

    const auto frames = fixture.notificationFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].kind, "notification.read");
    EXPECT_EQ(frames[0].id, "n-1");
    ASSERT_TRUE(frames[0].notification);
    EXPECT_EQ(frames[0].notification->title, "Tobin mentioned you");
    EXPECT_TRUE(frames[0].notification->read);
    // Marking n-1 clears both rows with that id, so 3 unread become 1, while the frame carries the
    // seeded row because it comes first.
    EXPECT_EQ(frames[0].unreadCount, 1);
    EXPECT_EQ(frames[0].byWorkspace.size(), 1u);
    EXPECT_EQ(frames[1].kind, "notification.read");
    // An unknown id is no error: it still stores a frame, without a notification and with the
    // count unchanged.
    EXPECT_EQ(frames[1].notification, std::nullopt);
    EXPECT_EQ(frames[1].unreadCount, 1);
    EXPECT_EQ(frames[2].unreadCount, 0);
    EXPECT_EQ(frames[3].kind, "notification.read_all");
    // The second markAllRead finds nothing unread and still announces itself, with the next
    // sequence number.
    EXPECT_EQ(frames[3].seq, frames[2].seq + 1);

    MemoryNotificationsService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { signedOut.markAllRead(); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { signedOut.markRead("n-1"); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { return signedOut.list(5); }), KeloError::unauthorized());
    // Still the four frames from before: the refused calls stored none.
    EXPECT_EQ(fixture.notificationFrames().size(), 4u);
}

} // namespace
} // namespace KeloAPIKit
