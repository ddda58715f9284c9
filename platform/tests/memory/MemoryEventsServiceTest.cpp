/*
 * Follows event streams from the service's stream call down to the frames a subscriber reads.
 * Changes and notifications are emitted on the shared state, numbered in one sequence, and
 * delivered after a hello and any catch-up. Frames are turned into short strings so that order and
 * numbers can be compared in one step. The tests also pin that a stream outlives the service value
 * that made it, but not the state.
 */
#include "platform/memory/MemoryEventsService.hpp"

#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <stop_token>

namespace KeloAPIKit {
namespace MemoryEventsServiceTests {

using KeloAPIKitTest::MemoryServiceFixture;

// "hello 7", "change 5", "resync 600": what a subscriber sees, compactly.
std::string describe(const SSEEvent<EventsFrame>& event) {
    // An event without a payload has no frame to visit, so it must be handled before the visit
    // below.
    if (!event.event) return "resumed";
    return std::visit(
        [](const auto& frame) -> std::string {
            using Frame = std::decay_t<decltype(frame)>;
            // The visited frame arrives as a const reference; without the decay no comparison
            // would match and every frame would read as "unavailable".
            if constexpr (std::is_same_v<Frame, EventsHello>) return "hello " + std::to_string(frame.seq);
            if constexpr (std::is_same_v<Frame, EventsChange>) return "change " + std::to_string(frame.seq);
            if constexpr (std::is_same_v<Frame, EventsNotification>) return "note " + std::to_string(frame.seq);
            if constexpr (std::is_same_v<Frame, EventsResync>) return "resync " + std::to_string(frame.seq);
            return "unavailable";
        },
        event.event->value);
}

// Stops early when the stream ends. The stop token can never fire, so count should not exceed the
// frames due on a stream that is still open.
std::vector<std::string> take(MemoryEventsService::Events& events, std::size_t count) {
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const auto event = events.next(std::stop_token());
        if (!event) break;
        seen.push_back(describe(*event));
    }
    return seen;
}

void emitChanges(MemoryState& state, int count) {
    for (int i = 0; i < count; ++i) state.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::object({}));
}

TEST(MemoryEventsServiceTest, AStreamCatchesUpFromItsCursorThenFollowsLive) {
    MemoryServiceFixture fixture;
    MemoryEventsService service(fixture.state);
    emitChanges(*fixture.state, 7);
    // Counts calls to the cursor callback, which must run exactly once, before stream returns.
    int asked = 0;
    auto events = service.stream(
        "ws-verbatim",
        [&] {
            ++asked;
            return std::optional<std::int64_t>(4);
        },
        "mac-1", "macos");
    EXPECT_EQ(asked, 1);
    // Emitted before anything is read: change 8 arrives live because the subscription already
    // exists when stream returns.
    emitChanges(*fixture.state, 1);
    EXPECT_EQ(take(events, 5), (std::vector<std::string>{"hello 7", "change 5", "change 6", "change 7", "change 8"}));
    // The state records the cursor the callback gave, along with the two client strings passed to
    // stream.
    const MemoryState::EventsRequest request = fixture.state->lastEventsRequest();
    EXPECT_EQ(request, (MemoryState::EventsRequest{4, "mac-1", "macos"}));
}

TEST(MemoryEventsServiceTest, TheHelloCarriesTheWorkspaceAndCountsAndOldCursorsReload) {
    MemoryServiceFixture fixture;
    MemoryEventsService service(fixture.state);
    emitChanges(*fixture.state, 600);
    struct Case {
        const char* name;
        std::optional<std::int64_t> since;
        std::vector<std::string> first;
    };
    // After 600 changes the ring holds 101 to 600. Cursor 50 has lost frames and gets a resync,
    // 100 is the oldest that can still be replayed, and 900 is owed nothing. Each list is only the
    // start of what is queued: cursor 100 has 501 changes waiting and two are read.
    const Case cases[] = {
        {"no cursor: hello only", std::nullopt, {"hello 600", "change 601"}},
        {"dropped frames: one resync", 50, {"hello 600", "resync 600", "change 601"}},
        {"just inside the ring", 100, {"hello 600", "change 101", "change 102"}},
        {"up to date", 600, {"hello 600", "change 601"}},
        {"ahead of the ring", 900, {"hello 600", "change 601"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs its own state, because the live change must be number 601 each time.
        MemoryServiceFixture fresh;
        emitChanges(*fresh.state, 600);
        auto events = MemoryEventsService(fresh.state).stream("ws", [&] { return c.since; }, std::nullopt, std::nullopt);
        emitChanges(*fresh.state, 1);
        EXPECT_EQ(take(events, c.first.size()), c.first);
    }

    auto events = service.stream("anything at all", [] { return std::nullopt; }, std::nullopt, std::nullopt);
    const auto hello = events.next(std::stop_token());
    // Both the event and its payload are optional, so both are checked before the dereference
    // below.
    ASSERT_TRUE(hello && hello->event);
    const auto* frame = std::get_if<EventsHello>(&hello->event->value);
    ASSERT_NE(frame, nullptr);
    // The workspace is echoed as passed in, while the unread counts below are keyed by the state's
    // active workspace. The 600 changes do not add to those counts.
    EXPECT_EQ(frame->workspace, "anything at all");
    EXPECT_EQ(frame->unreadCount, 1);
    EXPECT_EQ(frame->byWorkspace, (std::map<std::string, std::int64_t>{{fixture.state->activeWorkspaceId(), 1}}));
}

TEST(MemoryEventsServiceTest, TwoStreamsSeeTheSameFramesInOrderAndEndWithTheState) {
    MemoryServiceFixture fixture;
    // Service values hold the state only while they live, as the back end's getters make them.
    auto first = MemoryEventsService(fixture.state).stream("ws", [] { return 0; }, std::nullopt, std::nullopt);
    // No cursor and cursor 0 give equal streams here, since nothing has been emitted yet.
    auto second =
        MemoryEventsService(fixture.state).stream("ws", [] { return std::nullopt; }, std::nullopt, std::nullopt);
    emitChanges(*fixture.state, 2);
    // Notifications share the sequence with changes, so after two changes this one is number 3.
    fixture.state->pushNotification(KeloNotification{"n-2", "mention", "T", std::nullopt, std::nullopt, false, "now"});
    const std::vector<std::string> expected{"hello 0", "change 1", "change 2", "note 3"};
    EXPECT_EQ(take(first, 4), expected);
    EXPECT_EQ(take(second, 4), expected);

    // When the state goes, each stream ends after what it was given.
    emitChanges(*fixture.state, 1);
    // The streams must not own the state, or this would not end them. Change 4 was queued earlier
    // and is still delivered; then next returns empty, so take stops at one of five.
    fixture.state.reset();
    EXPECT_EQ(take(first, 5), (std::vector<std::string>{"change 4"}));
}

} // namespace MemoryEventsServiceTests
} // namespace KeloAPIKit
