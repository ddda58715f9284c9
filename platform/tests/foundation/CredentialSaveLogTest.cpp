/*
 * Checks two small holders of state, a log that keeps just the newest save result and a token
 * store that lives in memory. Both start out empty and are empty again once reset or cleared.
 */
#include "platform/foundation/CredentialSaveLog.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(CredentialSaveLogTest, HoldsTheLastResultUntilReset) {
    CredentialSaveLog log;
    EXPECT_EQ(log.value(), std::nullopt);
    log.record(CredentialSaveResult::saved());
    // The second result replaces the first, so the saved() above must no longer show.
    log.record(CredentialSaveResult::failed(-25300));
    ASSERT_TRUE(log.value());
    EXPECT_FALSE(log.value()->isSaved());
    EXPECT_EQ(log.value()->failureStatus(), -25300);
    log.reset();
    EXPECT_EQ(log.value(), std::nullopt);
    // Two failures differ when their statuses do.
    EXPECT_NE(CredentialSaveResult::failed(-50), CredentialSaveResult::failed(-36));
    EXPECT_EQ(CredentialSaveResult::saved().failureStatus(), std::nullopt);
}

TEST(MemoryCredentialStoreTest, KeepsThePairUntilCleared) {
    MemoryCredentialStore store;
    EXPECT_EQ(store.load(), std::nullopt);
    const KeloTokens tokens{"a", "r", 10};
    EXPECT_EQ(store.saveReportingResult(tokens), CredentialSaveResult::saved());
    EXPECT_EQ(store.load(), tokens);
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(MemoryCredentialStore(tokens).load(), tokens);
}

} // namespace
} // namespace KeloAPIKit
