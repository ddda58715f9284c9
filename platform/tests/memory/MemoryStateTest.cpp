#include "platform/memory/MemoryState.hpp"

#include "platform/testing/ScopedEnvironment.hpp"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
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
