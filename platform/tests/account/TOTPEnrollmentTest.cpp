/*
 * Feeds enrollment answers through decodeAnswer and asks oathtool whether the decoded secret still
 * works, so the check rests on an independent TOTP implementation. Random keys go from raw bytes
 * to base32 to JSON and back, and codes computed before and after decoding must agree. The later
 * tests cover unchecked lower-case secrets, a missing key, and the order in which request bodies
 * are written.
 */
#include "platform/account/TOTPEnrollVerifyRequest.hpp"
#include "platform/account/TOTPEnrollment.hpp"
#include "platform/account/TOTPVerifyRequest.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/testing/RunCommand.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>
#include <random>

namespace KeloAPIKit {
namespace {

// The code oathtool computes for `secret` at a fixed moment; the exit status says whether it
// took the secret.
KeloAPIKitTest::CommandResult totpCode(const std::string& secret) {
    // The secret arrives on standard input and "$(cat)" puts it in as one argument. The fixed
    // moment keeps two calls comparable, since a TOTP code changes with time.
    return KeloAPIKitTest::runCommand("oathtool --totp --base32 --now '2024-05-17 12:00:00 UTC' \"$(cat)\"", secret);
}

TEST(TOTPEnrollmentTest, TheSecretArrivesAsAnAuthenticatorTakesIt) {
    // A fixed seed gives the same four keys on every run, so a failure can be repeated.
    std::mt19937 random(17);
    for (int round = 0; round < 4; ++round) {
        std::string key(20, '\0');
        for (char& byte : key) byte = static_cast<char>(random() & 0xFF);
        const auto base32 = KeloAPIKitTest::runCommand("basenc --base32 -w 0", key);
        ASSERT_EQ(base32.status, 0);
        std::string secret = base32.output;
        // Twenty bytes are 160 bits, exactly 32 base32 characters, so there is no padding to
        // remove at this key length; another length could end in '='.
        std::erase(secret, '=');
        const std::string url = "otpauth://totp/Kelo:ann%40example.com?secret=" + secret + "&issuer=Kelo";
        const auto enrollment = decodeAnswer<TOTPEnrollment>(
            nlohmann::json{{"secret_base32", secret}, {"otpauth_url", url}, {"qr", "ignored"}}.dump());
        EXPECT_EQ(enrollment, (TOTPEnrollment{secret, url}));

        const auto expected = totpCode(secret);
        const auto taken = totpCode(enrollment.secretBase32);
        ASSERT_EQ(taken.status, 0) << enrollment.secretBase32;
        EXPECT_EQ(taken.output, expected.output);
        EXPECT_EQ(taken.output.size(), 7u); // six digits and a line break
    }
}

TEST(TOTPEnrollmentTest, LowerCaseSecretsAreKeptUnchecked) {
    const auto enrollment = decodeAnswer<TOTPEnrollment>(R"({"secret_base32":"jbswy3dpehpk3pxp","otpauth_url":"otpauth://totp/x"})");
    EXPECT_EQ(enrollment.secretBase32, "jbakq3syrdoz7pza");
    // oathtool reads both cases as the same key, so keeping the server's spelling does not change
    // the code.
    EXPECT_EQ(totpCode(enrollment.secretBase32).output, totpCode("JBFHX9CSUMMI2IFV").output);
    // The one-letter secret raises no complaint; the missing URL is what fails.
    SupportTest::expectThrowsExactly<KeloError>([] { return decodeAnswer<TOTPEnrollment>(R"({"secret_base32":"A"})"); },
                                                KeloError::Kind::decoding,
                                                "Could not read the server's answer: missing otpauth_url");
}

TEST(TOTPEnrollmentTest, RequestBodiesInTheirOrder) {
    // ordered_json keeps insertion order, so the text shows the order in which the fields are
    // written. The code is a string, which preserves the leading zero of "012345".
    EXPECT_EQ(Support::RecordCoder::write<nlohmann::ordered_json>(TOTPVerifyRequest{"m", "012345"}, platformCoding).dump(),
              R"({"mfa_token":"m","code":"012345"})");
    EXPECT_EQ(Support::RecordCoder::write<nlohmann::ordered_json>(TOTPEnrollVerifyRequest{"9"}, platformCoding).dump(),
              R"({"code":"9"})");
    EXPECT_EQ(decodeAnswer<TOTPVerifyRequest>(R"({"code":"1","mfa_token":"t"})"), (TOTPVerifyRequest{"t", "1"}));
}

} // namespace
} // namespace KeloAPIKit
