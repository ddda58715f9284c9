/*
 * Tests the ledger that trades minted token pairs for random ones and decides which access tokens
 * count. Pairs enter by handOut, which returns the tokens a client may use, or by save, which only
 * sets the pair that load returns. admits answers for access tokens by the ledger's clock, and
 * retire uses up a refresh token.
 */
#include "tools/tessaly-platform/TokenLedger.hpp"

#include <gtest/gtest.h>

#include <regex>

using TessalyPlatform::TokenLedger;
using KeloAPIKit::KeloTokens;

namespace {

// A fixed start in seconds since the epoch, from which the tests count their expiries.
constexpr std::int64_t noon = 1'800'000'000;

TEST(TokenLedger, AdmitsOnlyHandedOutAccessTokensBeforeTheyExpire) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(noon));
    // The clock reads now by reference, so assigning to it moves the ledger's time.
    TokenLedger ledger([&now] { return now; });
    const KeloTokens first = ledger.handOut(KeloTokens{"first", "first-refresh", noon + 60});
    const KeloTokens second = ledger.handOut(KeloTokens{"second", "second-refresh", noon + 3600});
    ledger.save(KeloTokens{"minted", "minted-refresh", noon + 3600});

    struct Case {
        const char* name;
        std::int64_t at;
        std::string token;
        bool admitted;
    };
    // The cases share one ledger and their times only go forward. Expiry is exclusive: the first
    // pair expires at noon + 60 and is refused in that very second, while the second pair holds
    // until noon + 3600.
    const Case cases[] = {{"an older pair still counts", noon, first.accessToken, true},
                          {"the newest pair", noon, second.accessToken, true},
                          {"never handed out", noon, "third", false},
                          {"the minted token it stands for", noon, "first", false},
                          {"a pair the back end saved", noon, "minted", false},
                          {"a refresh token is no access token", noon, first.refreshToken, false},
                          {"at its expiry second", noon + 60, first.accessToken, false},
                          {"past its expiry", noon + 61, first.accessToken, false},
                          {"the other pair lives on", noon + 61, second.accessToken, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = std::chrono::system_clock::time_point(std::chrono::seconds(c.at));
        EXPECT_EQ(ledger.admits(c.token), c.admitted);
    }
}

TEST(TokenLedger, HandsOutRandomTokensThatNameNoOther) {
    TokenLedger ledger;
    const KeloTokens minted{"mem-access-t-101", "mem-refresh-r-102", noon};
    // The same minted pair is handed out twice to show that the tokens do not derive from it. Only
    // the prefix and the expiry carry over.
    const KeloTokens first = ledger.handOut(minted);
    const KeloTokens second = ledger.handOut(minted);
    EXPECT_TRUE(std::regex_match(first.accessToken, std::regex("mem-access-[0-9a-f]{64}"))) << first.accessToken;
    EXPECT_TRUE(std::regex_match(first.refreshToken, std::regex("mem-refresh-[0-9a-f]{64}"))) << first.refreshToken;
    EXPECT_EQ(first.expiresAt, noon);
    EXPECT_NE(first.accessToken, second.accessToken);
    EXPECT_NE(first.refreshToken, second.refreshToken);
    // The prefixes are 11 and 12 characters long, so this compares the random parts alone.
    EXPECT_NE(first.accessToken.substr(11), first.refreshToken.substr(12));
}

TEST(TokenLedger, ARefreshTokenIsTradedOnce) {
    TokenLedger ledger;
    const KeloTokens pair = ledger.handOut(KeloTokens{"a", "ra", noon});
    // A failed attempt must not use up the pair: neither the minted refresh token nor the access
    // token retires it, and the real refresh token still works once afterwards.
    EXPECT_FALSE(ledger.retire("ra")) << "the minted token is not the one handed out";
    EXPECT_FALSE(ledger.retire(pair.accessToken));
    EXPECT_TRUE(ledger.retire(pair.refreshToken));
    EXPECT_FALSE(ledger.retire(pair.refreshToken));
}

TEST(TokenLedger, LoadsTheNewestPairAndClearingForgetsOnlyThatOne) {
    TokenLedger ledger;
    EXPECT_EQ(ledger.load(), std::nullopt);
    // This ledger is given no clock, so the expiry is set an hour past the system time for the
    // pair to be admitted at the end.
    const auto future = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    ledger.save(KeloTokens{"a", "ra", future});
    const KeloTokens handedOut = ledger.handOut(KeloTokens{"a", "ra", future});
    // Replaces the saved pair as the newest, and load returns it exactly as it was saved.
    ledger.save(KeloTokens{"b", "rb", future});
    EXPECT_EQ(ledger.load(), (KeloTokens{"b", "rb", future}));

    // After clearing, load finds nothing, not even the pair saved earlier, yet the pair handed out
    // can still be used and refreshed.
    ledger.clear();
    EXPECT_EQ(ledger.load(), std::nullopt);
    EXPECT_TRUE(ledger.admits(handedOut.accessToken));
    EXPECT_TRUE(ledger.retire(handedOut.refreshToken));
}

} // namespace
