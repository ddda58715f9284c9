#include "tools/tessaly-platform/TokenLedger.hpp"

#include <gtest/gtest.h>

using TessalyPlatform::TokenLedger;
using KeloAPIKit::KeloTokens;

namespace {

constexpr std::int64_t noon = 1'800'000'000;

TEST(TokenLedger, AdmitsOnlyHandedOutAccessTokensBeforeTheyExpire) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(noon));
    TokenLedger ledger([&now] { return now; });
    ledger.save(KeloTokens{"first", "first-refresh", noon + 60});
    ledger.save(KeloTokens{"second", "second-refresh", noon + 3600});

    struct Case {
        const char* name;
        std::int64_t at;
        const char* token;
        bool admitted;
    };
    const Case cases[] = {{"an older pair still counts", noon, "first", true},
                          {"the newest pair", noon, "second", true},
                          {"never handed out", noon, "third", false},
                          {"a refresh token is no access token", noon, "first-refresh", false},
                          {"at its expiry second", noon + 60, "first", false},
                          {"past its expiry", noon + 61, "first", false},
                          {"the other pair lives on", noon + 61, "second", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = std::chrono::system_clock::time_point(std::chrono::seconds(c.at));
        EXPECT_EQ(ledger.admits(c.token), c.admitted);
    }
}

TEST(TokenLedger, LoadsTheNewestPairAndClearingForgetsOnlyThatOne) {
    TokenLedger ledger;
    EXPECT_EQ(ledger.load(), std::nullopt);
    const auto future = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    ledger.save(KeloTokens{"a", "ra", future});
    ledger.save(KeloTokens{"b", "rb", future});
    EXPECT_EQ(ledger.load(), (KeloTokens{"b", "rb", future}));

    ledger.clear();
    EXPECT_EQ(ledger.load(), std::nullopt);
    EXPECT_TRUE(ledger.admits("b"));
    EXPECT_TRUE(ledger.knowsRefreshToken("ra"));
    EXPECT_FALSE(ledger.knowsRefreshToken("a"));
}

} // namespace
