/*
 * Decodes sign-in answers into a LoginOutcome and pins which case wins when an answer fits
 * several. The table feeds whole JSON texts through decodeAnswer and compares outcomes; the other
 * tests cover the error when no case fits and the accessors that tell the cases apart.
 */
#include "platform/account/LoginOutcome.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

// Members without their braces, so a row can put others in front; such a row ends its own part
// with a comma.
constexpr const char* tokens = R"("access_token":"a","refresh_token":"r","expires_at":7)";

std::string object(const std::string& members) {
    return "{" + members + "}";
}

// The order is code demand, claim, token pair. A demand that is incomplete or malformed is passed
// over, not reported: mfa_required without mfa_token moves on to the claim, and a redirect of 5
// moves on to the tokens.
TEST(LoginOutcomeTest, DemandsComeBeforeTheTokenPair) {
    struct Case {
        const char* name;
        std::string json;
        LoginOutcome expected;
    };
    // A std::string, because two character pointers cannot be joined with +.
    const std::string pair = tokens;
    const Case cases[] = {
        {"tokens", object(pair), LoginOutcome::authenticated({"a", "r", 7})},
        {"code demand beats tokens", object(R"("mfa_required":true,"mfa_token":"m",)" + pair), LoginOutcome::mfaRequired("m")},
        {"code demand beats claim", object(R"("must_claim":true,"mfa_required":true,"mfa_token":"m")"), LoginOutcome::mfaRequired("m")},
        {"claim without redirect", object(R"("must_claim":true)"), LoginOutcome::mustClaim("/claim")},
        {"claim with null redirect", object(R"("must_claim":true,"redirect":null)"), LoginOutcome::mustClaim("/claim")},
        {"claim with redirect and user", object(R"("must_claim":true,"redirect":"/c/9","user_id":"u1")"),
         LoginOutcome::mustClaim("/c/9", "u1")},
        {"empty redirect is kept", object(R"("must_claim":true,"redirect":"")"), LoginOutcome::mustClaim("")},
        {"code flag without token is no demand", object(R"("mfa_required":true,"must_claim":true)"), LoginOutcome::mustClaim("/claim")},
        {"false code flag", object(R"("mfa_required":false,"mfa_token":"m",)" + pair), LoginOutcome::authenticated({"a", "r", 7})},
        {"claim of the wrong shape falls through", object(R"("must_claim":true,"redirect":5,)" + pair),
         LoginOutcome::authenticated({"a", "r", 7})},
        {"false claim flag", object(R"("must_claim":false,)" + pair), LoginOutcome::authenticated({"a", "r", 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAnswer<LoginOutcome>(c.json), c.expected);
    }
}

// The token pair is tried last, so its error is the one that surfaces: first the absent
// access_token, then an expires_at given as the text "7".
TEST(LoginOutcomeTest, WithoutAnyCaseTheTokenPairsErrorIsReported) {
    SupportTest::expectThrowsExactly<KeloError>(
        [] { return decodeAnswer<LoginOutcome>(R"({"mfa_required":false,"must_claim":false})"); }, KeloError::Kind::decoding,
        "Could not read the server's answer: missing access_token");
    SupportTest::expectThrowsExactly<KeloError>(
        [] { return decodeAnswer<LoginOutcome>(R"({"access_token":"a","refresh_token":"r","expires_at":"7"})"); },
        KeloError::Kind::decoding, "Could not read the server's answer: expires_at is not Int");
}

// An accessor for another case gives a null pointer, so callers can test for a case and read it in
// one step.
TEST(LoginOutcomeTest, AccessorsNameTheCase) {
    const auto claim = LoginOutcome::mustClaim("/x", "u");
    EXPECT_EQ(claim.tokens(), nullptr);
    EXPECT_EQ(claim.mfa(), nullptr);
    ASSERT_NE(claim.claim(), nullptr);
    EXPECT_EQ(claim.claim()->userId, "u");
    EXPECT_NE(LoginOutcome::mfaRequired("a"), LoginOutcome::mfaRequired("b"));
}

} // namespace
} // namespace KeloAPIKit
