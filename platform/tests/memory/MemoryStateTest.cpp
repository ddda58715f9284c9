/*
 * Tests the state that the in-memory services work on: its id counter, unread counts, stored
 * images, event streams, date stamps, active workspace and message posting. The tests act on a
 * state built from the demo seed and read the result back through withSeed, storedEvents or an
 * open stream. Change and notification frames take the next sequence number and are stored for
 * replay, while hello and resync frames carry the current number and are not stored. Posting a
 * message brings much of this together: it mints ids, reorders conversations, adds a notification
 * and emits three frames.
 */
#include "platform/memory/MemoryState.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/ScopedEnvironment.hpp"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <thread>
#include <vector>

namespace KeloAPIKit {
namespace MemoryStateTests {

using namespace std::chrono_literals;

// 2026-09-13T08:00:00Z.
const std::chrono::system_clock::time_point fixedNow{std::chrono::seconds{1'789'286'400}};

// Pins the clock to fixedNow, so stamps and expiry times can be compared with literal values. Each
// call builds a separate state whose counter starts anew, which is why the tests can expect ids
// such as m-101 or img-101.
MemoryState demoState() {
    return MemoryState(MemorySeed::demo(), [] { return fixedNow; });
}

TEST(MemoryStateTest, IdentifiersShareOneCounterFromOneHundredAndOne) {
    MemoryState state = demoState();
    // A pair of tokens uses two numbers, 101 for access and 102 for refresh, so the next id of any
    // prefix is 103.
    const KeloTokens tokens = state.mintTokens();
    EXPECT_EQ(tokens.accessToken, "mem-access-t-101");
    EXPECT_EQ(tokens.refreshToken, "mem-refresh-r-102");
    // The pair expires one hour, 3600 seconds, after the pinned clock.
    EXPECT_EQ(tokens.expiresAt, 1'789'286'400 + 3600);
    EXPECT_EQ(state.nextId("m"), "m-103");
    EXPECT_EQ(state.nextId("doc"), "doc-104");
    EXPECT_EQ(state.storeImage(std::nullopt, "image/png", "x").id, "img-105");
}

TEST(MemoryStateTest, NoIdentifierRepeatsWhenManyThreadsMint) {
    MemoryState state = demoState();
    // The four vectors exist before any thread starts, so the references the threads hold stay
    // valid, and each thread appends to its own vector without a lock. The state is the one object
    // they share.
    std::vector<std::vector<std::string>> minted(4);
    std::vector<std::thread> threads;
    for (auto& ids : minted) {
        threads.emplace_back([&state, &ids] {
            for (int i = 0; i < 250; ++i) ids.push_back(state.nextId("x"));
        });
    }
    // All threads must be joined before their vectors are read below.
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& ids : minted) distinct.insert(ids.begin(), ids.end());
    // Four threads with 250 ids each make 1000 distinct ones, from 101 to 1100 without a gap. A
    // lost update in the counter would give a duplicate and a smaller set.
    EXPECT_EQ(distinct.size(), 1000u);
    EXPECT_TRUE(distinct.contains("x-101"));
    EXPECT_TRUE(distinct.contains("x-1100"));
}

TEST(MemoryStateTest, SeededIdentifiersNeverLookLikeMintedOnes) {
    MemoryState state = demoState();
    const std::string minted = state.nextId("m");
    state.withSeed([&](const MemorySeed& seed) {
        for (const auto& [conversation, messages] : seed.threads) {
            for (const Message& message : messages) EXPECT_NE(message.id, minted);
        }
        // The counter is shared by all prefixes, so after m-101 the next notification would be
        // n-102. A seeded notification with that id would clash with it.
        for (const KeloNotification& notification : seed.notifications) EXPECT_NE(notification.id, "n-102");
    });
}

TEST(MemoryStateTest, UnreadCountsCountEveryUnreadNotificationUnderTheActiveWorkspace) {
    MemoryState state = demoState();
    const std::string workspace = state.activeWorkspaceId();
    EXPECT_EQ(state.unreadCounts(), (MemoryState::UnreadCounts{1, {{workspace, 1}}}));

    state.withSeed([](MemorySeed& seed) {
        KeloNotification other = seed.notifications.front();
        other.id = "n-2";
        // The link names another workspace, yet the count below still goes to the active one: the
        // link plays no part in the grouping.
        other.link = "/messages/c-x?workspace=elsewhere";
        seed.notifications.push_back(other);
    });
    EXPECT_EQ(state.unreadCounts(), (MemoryState::UnreadCounts{2, {{workspace, 2}}}));

    state.withSeed([](MemorySeed& seed) {
        for (KeloNotification& notification : seed.notifications) notification.read = true;
    });
    // With nothing unread the workspace has no entry at all, rather than an entry of zero.
    EXPECT_EQ(state.unreadCounts(), (MemoryState::UnreadCounts{0, {}}));
}

TEST(MemoryStateTest, StoredImagesAreKeptAndServedUnderTheirPath) {
    MemoryState state = demoState();
    // The length is given because the bytes contain a zero. Without it the string would end there,
    // at 4 bytes instead of 6, and the stored size would be wrong.
    const ImageUpload upload = state.storeImage("mix.png", "image/png", std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(upload, (ImageUpload{"img-101", "/images/img-101/file", "image/png", 6, "mix.png"}));
    state.withSeed([](const MemorySeed& seed) { EXPECT_EQ(seed.images.at("img-101"), std::string("\x89PNG\0\1", 6)); });
}

// What a stream holds now, as "kind:seq" words ("hello:0", "change:1").
std::vector<std::string> drain(MemoryState::EventStream& stream, std::size_t count) {
    // Reads at most count frames and stops early when the stream yields none, as an ended stream
    // does. The default stop token can never request a stop, so callers ask for just the number of
    // frames they expect.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) {
        const auto frame = stream.next(std::stop_token{});
        if (!frame) break;
        const std::string kind = std::visit(
            [](const auto& value) -> std::string {
                using V = std::decay_t<decltype(value)>;
                // The branches are chosen at compile time for each type in the variant, so
                // value.reason is compiled just for the resync frame, which has that field.
                if constexpr (std::is_same_v<V, EventsHello>) return "hello";
                else if constexpr (std::is_same_v<V, EventsChange>) return "change";
                else if constexpr (std::is_same_v<V, EventsNotification>) return "notification";
                else if constexpr (std::is_same_v<V, EventsResync>) return "resync " + value.reason;
                else return "unavailable";
            },
            frame->value);
        // A frame without a sequence number is written as -1, which keeps it apart from a real 0.
        words.push_back(kind + ":" + std::to_string(frame->seq().value_or(-1)));
    }
    return words;
}

TEST(MemoryStateTest, ChangeAndNotificationFramesShareOneSequenceAndReachOpenStreams) {
    MemoryState state = demoState();
    auto stream = state.openEventStream("ws-a", std::nullopt, "mini", "macos");
    // The state remembers what the latest stream was opened with: the last sequence seen, the
    // device and the platform. The workspace is not part of it.
    EXPECT_EQ(state.lastEventsRequest(), (MemoryState::EventsRequest{std::nullopt, "mini", "macos"}));
    state.emitEvent("doc.created", "doc", "doc-101", "u-1", JSONValue::object({{"title", "Mix notes"}}));
    // The caller works out the counts and hands them over; the frame carries them as given. Here
    // that is the one unread notification of the demo seed, although n-9 itself is not in the
    // seed.
    const auto counts = state.unreadCounts();
    state.emitNotificationFrame("notification.created", "n-9", std::nullopt, counts.count, counts.byWorkspace);
    EXPECT_EQ(drain(stream, 3), (std::vector<std::string>{"hello:0", "change:1", "notification:2"}));

    // The hello reached the stream but is not stored, so two frames remain, numbered 1 and 2.
    const auto stored = state.storedEvents();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (EventsFrame{EventsChange{1, "doc.created", "doc", "doc-101", "u-1",
                                                   JSONValue::object({{"title", "Mix notes"}})}}));
    EXPECT_EQ(stored[1], (EventsFrame{EventsNotification{2, "notification.created", "n-9", std::nullopt, 1,
                                                         {{state.activeWorkspaceId(), 1}}}}));
}

TEST(MemoryStateTest, TheHelloCarriesTheUnreadCountsAndAResyncIsNeverReplayed) {
    MemoryState state = demoState();
    // Sent before any stream is open, so nobody receives it. The stream opened next asks for a
    // replay from 0 and must still not see it.
    state.broadcastResync("maintenance");
    auto stream = state.openEventStream("ws-a", 0, std::nullopt, std::nullopt);
    const auto hello = stream.next(std::stop_token{});
    ASSERT_TRUE(hello);
    // The hello names the workspace the stream was opened for, ws-a, but its unread counts are
    // keyed by the active workspace.
    EXPECT_EQ(*hello, (EventsFrame{EventsHello{0, "ws-a", 1, {{state.activeWorkspaceId(), 1}},
                                                memoryStamp(fixedNow)}}));
    state.broadcastResync("maintenance");
    // The first frame after the hello is the resync just sent. It carries the current sequence,
    // still 0, because a resync uses up no number.
    EXPECT_EQ(drain(stream, 1), (std::vector<std::string>{"resync maintenance:0"}));
    EXPECT_TRUE(state.storedEvents().empty());
}

TEST(MemoryStateTest, AStreamTooFarBehindIsToldToReloadAndEndingItFinishesIt) {
    MemoryState state = demoState();
    for (int i = 0; i < 600; ++i) state.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::Object{});
    std::uint64_t id = 0;
    // This stream last saw 50 and so missed 550 frames, more than are kept. It gets a resync with
    // the reason retention instead of a replay with a hole in it. The id written here is what
    // endEventStream needs later.
    auto behind = state.openEventStream("ws-a", 50, std::nullopt, std::nullopt, &id);
    // This one last saw 598, so the two missed frames, 599 and 600, are replayed after the hello.
    auto caughtUp = state.openEventStream("ws-a", 598, std::nullopt, std::nullopt);
    EXPECT_EQ(drain(behind, 2), (std::vector<std::string>{"hello:600", "resync retention:600"}));
    EXPECT_EQ(drain(caughtUp, 3), (std::vector<std::string>{"hello:600", "change:599", "change:600"}));

    // An id that belongs to no stream is ignored; both streams stay as they are until the next
    // call ends the first.
    state.endEventStream(id + 1000);
    state.endEventStream(id);
    state.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::Object{});
    // The ended stream yields nothing, even though a frame was emitted after its end. The other
    // stream goes on and receives 601.
    EXPECT_EQ(drain(behind, 1), (std::vector<std::string>{}));
    EXPECT_EQ(drain(caughtUp, 1), (std::vector<std::string>{"change:601"}));
}

// The stamp in the time zone `zone`, the process's zone restored afterwards.
std::string stampIn(const std::string& zone, std::chrono::system_clock::time_point time) {
    std::string stamp;
    {
        KeloAPIKitTest::ScopedEnvironment environment({{"TZ", zone}});
        // The C library may keep using the zone it read earlier, so it must be told to read TZ
        // again before the stamp is made.
        tzset();
        stamp = memoryStamp(time);
    }
    // This has to come after the block: the environment is restored when the scope closes, and
    // just then can the old zone be read back.
    tzset();
    return stamp;
}

TEST(MemoryStateTest, StampsReadAsMonthDayYearAndTwentyFourHourTimeInTheLocalZone) {
    EXPECT_EQ(stampIn("UTC", fixedNow), "Sep 13, 2026 08:00");
    // 250 days before September 13 is January 6, and 15 hours and 7 minutes after 08:00 is 23:07.
    // The day has no leading zero and the hour does not wrap at twelve.
    EXPECT_EQ(stampIn("UTC", fixedNow - 24h * 250 + 15h + 7min), "Jan 6, 2026 23:07");
    // The zone is five and a half hours ahead of UTC, so 08:00 becomes 13:30.
    EXPECT_EQ(stampIn("Asia/Kolkata", fixedNow), "Sep 13, 2026 13:30");
}

TEST(MemoryStateTest, TheActiveWorkspaceIsTheProfilesTeamElseTheFirstWorkspaceElseWs) {
    MemorySeed seed = MemorySeed::demo();
    EXPECT_EQ(MemoryState(seed).activeWorkspaceId(), "ws-halvorne");
    seed.profile.teamId = "ws-personal";
    EXPECT_EQ(MemoryState(seed).activeWorkspaceId(), "ws-personal");
    seed.profile.teamId.reset();
    // With no team in the profile the order of the list decides, so the swap brings ws-personal to
    // the front and makes it the active one.
    std::swap(seed.workspaces.front(), seed.workspaces.back());
    EXPECT_EQ(MemoryState(seed).activeWorkspaceId(), "ws-personal");
    seed.workspaces.clear();
    // Neither a team nor a workspace is left, so the fixed fallback id is used, and currentProfile
    // reports that same id as its team.
    const MemoryState bare(seed);
    EXPECT_EQ(bare.activeWorkspaceId(), "ws");
    // A team the workspace list does not know keeps the profile's own workspace name.
    EXPECT_EQ(bare.currentProfile().workspaceName, "Halvorne");
    EXPECT_EQ(bare.currentProfile().teamId, "ws");
}

// The kind of each stored frame, in order.
std::vector<std::string> storedKinds(const MemoryState& state) {
    std::vector<std::string> kinds;
    for (const EventsFrame& frame : state.storedEvents()) {
        // A frame holds one alternative, so at most one of the two checks adds a word.
        if (const auto* change = std::get_if<EventsChange>(&frame.value)) kinds.push_back(change->kind);
        if (const auto* notification = std::get_if<EventsNotification>(&frame.value)) kinds.push_back(notification->kind);
    }
    return kinds;
}

TEST(MemoryStateTest, APostedMessageMovesItsConversationFirstAndIsAnnouncedThreeTimes) {
    MemoryState state = demoState();
    // Minting a pair first uses up 101 and 102. The message below therefore gets 103 and its
    // notification 104, which shows that posting draws on the same counter.
    state.mintTokens();
    const Message message = state.postMessage("c-launch", "u-ilse", "Ready for the review?");
    EXPECT_EQ(message.id, "m-103");
    EXPECT_EQ(message.author, "user");
    EXPECT_EQ(message.userId, "u-ilse");
    EXPECT_EQ(message.userName, "Ilse Varga");
    EXPECT_EQ(message.createdAt, memoryStamp(fixedNow));
    EXPECT_EQ(message.createdAtIso, "2026-09-13T08:00:00Z");

    // The lambda returns the seed by value, so this is a snapshot, and later changes to the state
    // do not reach it.
    const MemorySeed seed = state.withSeed([](const MemorySeed& current) { return current; });
    EXPECT_EQ(seed.threads.at("c-launch").back(), message);
    ASSERT_EQ(seed.conversations.size(), 2u);
    // The conversation posted to moves to the front and c-tobin falls to second place. The message
    // itself goes to the end of its thread, while its notification goes to the front of the list.
    EXPECT_EQ(seed.conversations[0].id, "c-launch");
    EXPECT_EQ(seed.conversations[0].snippet, "Ready for the review?");
    EXPECT_EQ(seed.conversations[0].lastMessageAtIso, "2026-09-13T08:00:00Z");
    EXPECT_EQ(seed.conversations[1].id, "c-tobin");

    const KeloNotification& notification = seed.notifications.front();
    EXPECT_EQ(notification.id, "n-104");
    EXPECT_EQ(notification.kind, "new_message");
    EXPECT_EQ(notification.title, "New message in \u201CLaunch Crew\u201D");
    EXPECT_EQ(notification.link, "/messages/c-launch?workspace=ws-halvorne");
    EXPECT_FALSE(notification.read);

    EXPECT_EQ(storedKinds(state), (std::vector<std::string>{"message.created", "conversation.updated",
                                                            "notification.created"}));
    const auto frames = state.storedEvents();
    // The first frame is about the message and its hint carries the text. The second is about the
    // conversation and its hint carries just the id. Both name the author as the actor.
    EXPECT_EQ(frames[0], (EventsFrame{EventsChange{1, "message.created", "message", "m-103", "u-ilse",
                                                   JSONValue::object({{"conversation_id", std::string("c-launch")},
                                                                      {"snippet", std::string("Ready for the review?")}})}}));
    EXPECT_EQ(frames[1], (EventsFrame{EventsChange{2, "conversation.updated", "conversation", "c-launch", "u-ilse",
                                                   JSONValue::object({{"conversation_id", std::string("c-launch")}})}}));
    // The notification was added before the counts were taken: the seeded unread one and this one
    // make 2.
    EXPECT_EQ(frames[2], (EventsFrame{EventsNotification{3, "notification.created", "n-104", notification, 2,
                                                         {{"ws-halvorne", 2}}}}));
}

TEST(MemoryStateTest, ADirectMessageIsTitledByItsKnownAuthor) {
    struct Case {
        const char* name;
        std::string conversation, author, title, userName;
    };
    // In a direct conversation a known member's name becomes the title. An author who is not a
    // member has no name to show, so the title falls back to the conversation's name, Pricing, and
    // the message shows the bare user id. In a group the conversation's name is used even for a
    // known member.
    const Case cases[] = {
        {"a member in a direct conversation", "c-tobin", "u-tobin", "New message in \u201CTobin Asare\u201D",
         "Tobin Asare"},
        {"a stranger in a direct conversation", "c-tobin", "u-stranger", "New message in \u201CPricing\u201D",
         "u-stranger"},
        {"a member in a group", "c-launch", "u-tobin", "New message in \u201CLaunch Crew\u201D", "Tobin Asare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row keeps the notifications of earlier rows out of the way, so
        // the front one belongs to this post.
        MemoryState state = demoState();
        // A direct conversation named otherwise than its member tells the two names apart.
        state.withSeed([](MemorySeed& seed) { seed.conversations.front().displayName = "Pricing"; });
        EXPECT_EQ(state.postMessage(c.conversation, c.author, "hi").userName, c.userName);
        EXPECT_EQ(state.withSeed([](const MemorySeed& seed) { return seed.notifications.front().title; }), c.title);
    }
}

TEST(MemoryStateTest, SnippetsAreCutAtCharactersAndTheHintKeepsTheWholeMessage) {
    // Each round adds a letter and a combining accent: two code points but one visible character.
    // The 200 characters are 400 code points, and the cut at 120 characters keeps 240 of them,
    // with no accent torn from its letter.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "e\u0301";
    std::string first120;
    for (int i = 0; i < 120; ++i) first120 += "e\u0301";
    struct Case {
        const char* name;
        std::string content, snippet, notificationText;
    };
    // The conversation snippet drops an attachment path, or says Attachment when nothing else is
    // left. The notification text keeps the path and is cut at the same 120 characters.
    const Case cases[] = {
        {"200 characters of two code points", accented, first120, first120},
        {"only an attachment", "/images/img-7/file", "Attachment", "/images/img-7/file"},
        {"text around an attachment", "look\n/images/img-7/file", "look", "look\n/images/img-7/file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryState state = demoState();
        state.postMessage("c-launch", "u-maren", c.content);
        const MemorySeed seed = state.withSeed([](const MemorySeed& current) { return current; });
        EXPECT_EQ(seed.conversations.front().snippet, c.snippet);
        EXPECT_EQ(seed.notifications.front().message, c.notificationText);
        const std::vector<EventsFrame> frames = state.storedEvents();
        // Calling front on an empty vector is undefined, so the test has to stop here if nothing
        // was stored.
        ASSERT_FALSE(frames.empty());
        const auto* created = std::get_if<EventsChange>(&frames.front().value);
        ASSERT_NE(created, nullptr);
        // The hint of the message frame is neither cut nor stripped of the path, so a stream
        // reader gets the full text.
        EXPECT_EQ(created->snippet(), c.content);
    }
}

TEST(MemoryStateTest, AMessageToAMissingConversationChangesNothing) {
    MemoryState state = demoState();
    const MemorySeed before = state.withSeed([](const MemorySeed& seed) { return seed; });
    EXPECT_THROW(state.postMessage("c-nowhere", "u-tobin", "hello"), KeloError);
    // A thread without its conversation row is as missing.
    state.withSeed([](MemorySeed& seed) { seed.threads["c-orphan"]; });
    // The thread exists now but no conversation has this id, so the post is still refused.
    EXPECT_THROW(state.postMessage("c-orphan", "u-tobin", "hello"), KeloError);
    const MemorySeed after = state.withSeed([](const MemorySeed& seed) { return seed; });
    // The whole seeds would differ, because the test itself added the c-orphan thread. Just the
    // parts that posting changes are compared.
    EXPECT_EQ(after.conversations, before.conversations);
    EXPECT_EQ(after.notifications, before.notifications);
    EXPECT_TRUE(state.storedEvents().empty());
    // The counter still stands at its start, so the conversation is looked up before an id is
    // minted.
    EXPECT_EQ(state.nextId("x"), "x-101");
}

} // namespace MemoryStateTests
} // namespace KeloAPIKit
