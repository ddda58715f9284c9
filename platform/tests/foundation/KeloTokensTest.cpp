/*
 * Checks the token pair as a value: when it counts as expiring, how it turns into JSON text and
 * back, and how unreadable text is refused. Encoding is compared with fixed strings as well as
 * round-tripped, so a change to both directions that would break pairs already stored still shows
 * up. Three keys are required, while the origin is optional and may be dropped.
 */
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using namespace std::chrono;

TEST(KeloTokensTest, IsExpiringWithinTheLeeway) {
    const KeloTokens tokens{"a", "r", 1000};
    // The cast is explicit because the clock counts in whole ticks; it still keeps the half second
    // of 999.5.
    const auto at = [](double seconds) { return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds))); };
    EXPECT_TRUE(tokens.isExpiring(120, at(900)));
    EXPECT_FALSE(tokens.isExpiring(60, at(900)));
    // Reaching the expiry exactly counts: 900 + 100 = 1000 is expiring, while 900 + 60 = 960 above
    // is not.
    EXPECT_TRUE(tokens.isExpiring(100, at(900)));
    EXPECT_TRUE(tokens.isExpiring(0, at(1000)));
    EXPECT_TRUE(tokens.isExpiring(0, at(5000)));
    EXPECT_FALSE(tokens.isExpiring(0, at(999.5)));
}

TEST(KeloTokensTest, DecodesTheThreeKeysAndIgnoresOthers) {
    EXPECT_EQ(KeloTokens::decode(R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"user":{"id":1}})"),
              (KeloTokens{"a", "r", 1700000000}));
    // A whole number written as -5.0 passes as an integer, and the escape becomes the two UTF-8
    // bytes C3 A9.
    EXPECT_EQ(KeloTokens::decode(R"({"expires_at":-5.0,"refresh_token":"","access_token":"\u00e9"})"),
              (KeloTokens{"\xC3\xA9", "", -5}));
    // A double would round this largest 64-bit integer up by one, so the value shows that the
    // expiry stays an integer both ways.
    const KeloTokens tokens{"acc\"ess", "re/fresh", 9223372036854775807};
    EXPECT_EQ(tokens.encoded(), R"({"access_token":"acc\"ess","refresh_token":"re/fresh","expires_at":9223372036854775807})");
    EXPECT_EQ(KeloTokens::decode(tokens.encoded()), tokens);
}

TEST(KeloTokensTest, TheStoredFormKeepsTheIssuingOrigin) {
    const KeloTokens issued{"a", "r", 17, "https://api.example.test:443"};
    EXPECT_EQ(issued.encoded(),
              R"({"access_token":"a","refresh_token":"r","expires_at":17,"origin":"https://api.example.test:443"})");
    EXPECT_EQ(KeloTokens::decode(issued.encoded()), issued);
    // A pair stored before origins were kept still loads, without one; so does an origin that
    // is no text.
    EXPECT_EQ(KeloTokens::decode(R"({"access_token":"a","refresh_token":"r","expires_at":17})").origin, std::nullopt);
    EXPECT_EQ(KeloTokens::decode(R"({"access_token":"a","refresh_token":"r","expires_at":17,"origin":5})"),
              (KeloTokens{"a", "r", 17}));
    // The origin takes part in equality; otherwise the round trip above would pass even with the
    // origin lost.
    EXPECT_NE(issued, (KeloTokens{"a", "r", 17}));
}

TEST(KeloTokensTest, DecodingFailuresNameThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"refresh_token":"r","expires_at":1})", "missing access_token"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":null})", "expires_at is null, expected Int"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":"1"})", "expires_at is not Int"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1.5})", "expires_at is not Int"},
        {R"({"access_token":7,"refresh_token":"r","expires_at":1})", "access_token is not String"},
    };
    for (const auto& [json, text] : cases) {
        SCOPED_TRACE(json);
        SupportTest::expectThrowsExactly<KeloError>([json = json] { return KeloTokens::decode(json); },
                                                    KeloError::Kind::decoding,
                                                    std::string("Could not read the server's answer: ") + text);
    }
    // Text that is not a JSON object must also fail as KeloError rather than as a parser's
    // exception; the wording is left open here.
    for (const char* json : {"", "[]", "\"tokens\"", "{"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW((void)KeloTokens::decode(json), KeloError);
    }
}

} // namespace
} // namespace KeloAPIKit
