#include "platform/memory/MemoryState.hpp"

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
namespace {

using namespace std::chrono_literals;

// 2026-09-13T08:00:00Z.
const std::chrono::system_clock::time_point fixedNow{std::chrono::seconds{1'789'286'400}};

MemoryState demoState() {
    return MemoryState(MemorySeed::demo(), [] { return fixedNow; });
}

TEST(MemoryStateTest, IdentifiersShareOneCounterFromOneHundredAndOne) {
    MemoryState state = demoState();
    const KeloTokens tokens = state.mintTokens();
    EXPECT_EQ(tokens.accessToken, "mem-access-t-101");
    EXPECT_EQ(tokens.refreshToken, "mem-refresh-r-102");
    EXPECT_EQ(tokens.expiresAt, 1'789'286'400 + 3600);
    EXPECT_EQ(state.nextId("m"), "m-103");
    EXPECT_EQ(state.nextId("doc"), "doc-104");
    EXPECT_EQ(state.storeImage(std::nullopt, "image/png", "x").id, "img-105");
}

TEST(MemoryStateTest, NoIdentifierRepeatsWhenManyThreadsMint) {
    MemoryState state = demoState();
    std::vector<std::vector<std::string>> minted(4);
    std::vector<std::thread> threads;
    for (auto& ids : minted) {
        threads.emplace_back([&state, &ids] {
            for (int i = 0; i < 250; ++i) ids.push_back(state.nextId("x"));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& ids : minted) distinct.insert(ids.begin(), ids.end());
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
        other.link = "/messages/c-x?workspace=elsewhere";
        seed.notifications.push_back(other);
    });
    EXPECT_EQ(state.unreadCounts(), (MemoryState::UnreadCounts{2, {{workspace, 2}}}));

    state.withSeed([](MemorySeed& seed) {
        for (KeloNotification& notification : seed.notifications) notification.read = true;
    });
    EXPECT_EQ(state.unreadCounts(), (MemoryState::UnreadCounts{0, {}}));
}

TEST(MemoryStateTest, StoredImagesAreKeptAndServedUnderTheirPath) {
    MemoryState state = demoState();
    const ImageUpload upload = state.storeImage("mix.png", "image/png", std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(upload, (ImageUpload{"img-101", "/images/img-101/file", "image/png", 6, "mix.png"}));
    state.withSeed([](const MemorySeed& seed) { EXPECT_EQ(seed.images.at("img-101"), std::string("\x89PNG\0\1", 6)); });
}

// What a stream holds now, as "kind:seq" words ("hello:0", "change:1").
std::vector<std::string> drain(MemoryState::EventStream& stream, std::size_t count) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) {
        const auto frame = stream.next(std::stop_token{});
        if (!frame) break;
        const std::string kind = std::visit(
            [](const auto& value) -> std::string {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, EventsHello>) return "hello";
                else if constexpr (std::is_same_v<V, EventsChange>) return "change";
                else if constexpr (std::is_same_v<V, EventsNotification>) return "notification";
                else if constexpr (std::is_same_v<V, EventsResync>) return "resync " + value.reason;
                else return "unavailable";
            },
            frame->value);
        words.push_back(kind + ":" + std::to_string(frame->seq().value_or(-1)));
    }
    return words;
}

TEST(MemoryStateTest, ChangeAndNotificationFramesShareOneSequenceAndReachOpenStreams) {
    MemoryState state = demoState();
    auto stream = state.openEventStream("ws-a", std::nullopt, "mini", "macos");
    EXPECT_EQ(state.lastEventsRequest(), (MemoryState::EventsRequest{std::nullopt, "mini", "macos"}));
    state.emitEvent("doc.created", "doc", "doc-101", "u-1", JSONValue::object({{"title", "Mix notes"}}));
    const auto counts = state.unreadCounts();
    state.emitNotificationFrame("notification.created", "n-9", std::nullopt, counts.count, counts.byWorkspace);
    EXPECT_EQ(drain(stream, 3), (std::vector<std::string>{"hello:0", "change:1", "notification:2"}));

    const auto stored = state.storedEvents();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (EventsFrame{EventsChange{1, "doc.created", "doc", "doc-101", "u-1",
                                                   JSONValue::object({{"title", "Mix notes"}})}}));
    EXPECT_EQ(stored[1], (EventsFrame{EventsNotification{2, "notification.created", "n-9", std::nullopt, 1,
                                                         {{state.activeWorkspaceId(), 1}}}}));
}

TEST(MemoryStateTest, TheHelloCarriesTheUnreadCountsAndAResyncIsNeverReplayed) {
    MemoryState state = demoState();
    state.broadcastResync("maintenance");
    auto stream = state.openEventStream("ws-a", 0, std::nullopt, std::nullopt);
    const auto hello = stream.next(std::stop_token{});
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, (EventsFrame{EventsHello{0, "ws-a", 1, {{state.activeWorkspaceId(), 1}},
                                                memoryStamp(fixedNow)}}));
    state.broadcastResync("maintenance");
    EXPECT_EQ(drain(stream, 1), (std::vector<std::string>{"resync maintenance:0"}));
    EXPECT_TRUE(state.storedEvents().empty());
}

TEST(MemoryStateTest, AStreamTooFarBehindIsToldToReloadAndEndingItFinishesIt) {
    MemoryState state = demoState();
    for (int i = 0; i < 600; ++i) state.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::Object{});
    std::uint64_t id = 0;
    auto behind = state.openEventStream("ws-a", 50, std::nullopt, std::nullopt, &id);
    auto caughtUp = state.openEventStream("ws-a", 598, std::nullopt, std::nullopt);
    EXPECT_EQ(drain(behind, 2), (std::vector<std::string>{"hello:600", "resync retention:600"}));
    EXPECT_EQ(drain(caughtUp, 3), (std::vector<std::string>{"hello:600", "change:599", "change:600"}));

    state.endEventStream(id + 1000);
    state.endEventStream(id);
    state.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::Object{});
    EXPECT_EQ(drain(behind, 1), (std::vector<std::string>{}));
    EXPECT_EQ(drain(caughtUp, 1), (std::vector<std::string>{"change:601"}));
}

// The stamp in the time zone `zone`, the process's zone restored afterwards.
std::string stampIn(const std::string& zone, std::chrono::system_clock::time_point time) {
    std::string stamp;
    {
        KeloAPIKitTest::ScopedEnvironment environment({{"TZ", zone}});
        tzset();
        stamp = memoryStamp(time);
    }
    tzset();
    return stamp;
}

TEST(MemoryStateTest, StampsReadAsMonthDayYearAndTwentyFourHourTimeInTheLocalZone) {
    EXPECT_EQ(stampIn("UTC", fixedNow), "Sep 13, 2026 08:00");
    EXPECT_EQ(stampIn("UTC", fixedNow - 24h * 250 + 15h + 7min), "Jan 6, 2026 23:07");
    EXPECT_EQ(stampIn("Asia/Kolkata", fixedNow), "Sep 13, 2026 13:30");
}

} // namespace
} // namespace KeloAPIKit
