/*
 * Reads the server's passkey options for sign-in and registration, writes them back and compares
 * the exact text. Both kinds may arrive flat or inside a publicKey member, but are written in the
 * wrapped form, so each test goes from JSON to record to JSON and back to the record. The failure
 * tests fix the error text, whose path tells the two input forms apart.
 */
#include "platform/account/PasskeyLoginChallenge.hpp"
#include "platform/account/PasskeyRegistrationChallenge.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace PasskeyChallengeTests {

// The ordered JSON type keeps members in the order they were written, so comparing the text also
// pins that order.
template <class T> std::string written(const T& record) {
    return Support::RecordCoder::write<nlohmann::ordered_json>(record, platformCoding).dump();
}

// Takes only the part of the message that varies; the common beginning is added here.
template <class T> void expectDecodingFailure(const std::string& json, const std::string& what) {
    SCOPED_TRACE(json);
    SupportTest::expectThrowsExactly<KeloError>([&] { return decodeAnswer<T>(json); }, KeloError::Kind::decoding,
                                                "Could not read the server's answer: " + what);
}

// Both forms must give the same record. Members it has no place for, such as "transports" and the
// outer "other", are dropped and do not come back on writing.
TEST(PasskeyChallengeTest, SignInOptionsReadFlatOrWrappedAndAreWrittenWrapped) {
    const std::string members =
        R"({"challenge":"Y2g","rpId":"kelo.example","allowCredentials":[{"type":"public-key","id":"aWQ","transports":["usb"]}],)"
        R"("userVerification":"preferred","timeout":60000})";
    const auto flat = decodeAnswer<PasskeyLoginChallenge>(members);
    const auto wrapped = decodeAnswer<PasskeyLoginChallenge>(R"({"other":1,"publicKey":)" + members + "}");
    const PasskeyLoginChallenge expected{"Y2g", "kelo.example", std::vector<PasskeyLoginChallenge::AllowedCredential>{{"public-key", "aWQ"}},
                                         "preferred", 60000};
    EXPECT_EQ(flat, expected);
    EXPECT_EQ(wrapped, expected);
    EXPECT_EQ(written(expected),
              R"({"publicKey":{"challenge":"Y2g","rpId":"kelo.example","allowCredentials":[{"type":"public-key","id":"aWQ"}],)"
              R"("userVerification":"preferred","timeout":60000}})");
    EXPECT_EQ(decodeAnswer<PasskeyLoginChallenge>(written(expected)), expected);

    // An empty credential list is not the same as none: the first is written as [], the second is
    // left out.
    const auto bare = decodeAnswer<PasskeyLoginChallenge>(R"({"challenge":"c","allowCredentials":[]})");
    EXPECT_EQ(bare, (PasskeyLoginChallenge{"c", {}, std::vector<PasskeyLoginChallenge::AllowedCredential>{}, {}, {}}));
    EXPECT_EQ(written(bare), R"({"publicKey":{"challenge":"c","allowCredentials":[]}})");
    EXPECT_EQ(written(PasskeyLoginChallenge{"c", {}, {}, {}, {}}), R"({"publicKey":{"challenge":"c"}})");
}

// The path in the message follows the form that was read: publicKey.challenge when wrapped, plain
// challenge when flat.
TEST(PasskeyChallengeTest, SignInOptionsFailures) {
    using C = PasskeyLoginChallenge;
    expectDecodingFailure<C>(R"({"publicKey":{"rpId":"x"}})", "missing publicKey.challenge");
    expectDecodingFailure<C>(R"({"rpId":"x"})", "missing challenge");
    // A publicKey that is present but null is an error; the reader does not fall back to the flat
    // challenge beside it.
    expectDecodingFailure<C>(R"({"publicKey":null,"challenge":"c"})", "publicKey is not Dictionary");
    // Numbers are not rounded, and text is not converted to a number.
    expectDecodingFailure<C>(R"({"challenge":"c","timeout":60000.5})", "timeout is not Int");
    expectDecodingFailure<C>(R"({"challenge":"c","timeout":"60000"})", "timeout is not Int");
    expectDecodingFailure<C>(R"({"publicKey":{"challenge":"c","allowCredentials":[{"id":"a"}]}})",
                             "missing publicKey.allowCredentials.[0].type");
    // At the top level the path is empty, which is why the message starts with a space.
    expectDecodingFailure<C>(R"(["challenge"])", " is not Dictionary");
}

// The record is flat while the JSON is nested, so writing has to rebuild rp, user and
// authenticatorSelection around the values that were kept.
TEST(PasskeyChallengeTest, RegistrationOptionsFlattenTheirNestedMembers) {
    const std::string members =
        R"({"challenge":"Y2g","rp":{"id":"kelo.example","name":"Kelo"},"user":{"id":"dXNy","name":"ann","displayName":"Ann","x":1},)"
        R"("excludeCredentials":[{"type":"public-key","id":"aWQ"}],"authenticatorSelection":{"residentKey":"required","userVerification":"required"},)"
        R"("timeout":120000,"attestation":"none"})";
    // Taken from the nested objects are rp.id, the three user members and userVerification. The
    // name of rp, residentKey, attestation and the unknown "x" are lost, as the written text below
    // shows.
    const PasskeyRegistrationChallenge expected{"Y2g", "kelo.example", "dXNy", "ann", "Ann",
                                                std::vector<PasskeyLoginChallenge::AllowedCredential>{{"public-key", "aWQ"}},
                                                "required", 120000};
    EXPECT_EQ(decodeAnswer<PasskeyRegistrationChallenge>(members), expected);
    EXPECT_EQ(decodeAnswer<PasskeyRegistrationChallenge>(R"({"publicKey":)" + members + "}"), expected);
    EXPECT_EQ(written(expected),
              R"({"publicKey":{"challenge":"Y2g","rp":{"id":"kelo.example"},"user":{"id":"dXNy","name":"ann","displayName":"Ann"},)"
              R"("excludeCredentials":[{"type":"public-key","id":"aWQ"}],"authenticatorSelection":{"userVerification":"required"},)"
              R"("timeout":120000}})");
    EXPECT_EQ(decodeAnswer<PasskeyRegistrationChallenge>(written(expected)), expected);

    // The smallest accepted answer: rp has to be there but may lack an id, and is then written as
    // {}. An authenticatorSelection without userVerification leaves nothing to keep, so it is not
    // written at all.
    const auto minimal = decodeAnswer<PasskeyRegistrationChallenge>(
        R"({"challenge":"c","rp":{"name":"Kelo"},"user":{"id":"u","name":"n"},"authenticatorSelection":{"residentKey":"x"}})");
    EXPECT_EQ(minimal, (PasskeyRegistrationChallenge{"c", {}, "u", "n", {}, {}, {}, {}}));
    EXPECT_EQ(written(minimal), R"({"publicKey":{"challenge":"c","rp":{},"user":{"id":"u","name":"n"}}})");
}

// An absent rp and an rp of the wrong type are told apart, and a list element is named by its
// index, as in excludeCredentials.[0].id.
TEST(PasskeyChallengeTest, RegistrationOptionsFailures) {
    using C = PasskeyRegistrationChallenge;
    expectDecodingFailure<C>(R"({"publicKey":{"challenge":"c","user":{"id":"u","name":"n"}}})", "missing publicKey.rp");
    expectDecodingFailure<C>(R"({"challenge":"c","rp":"kelo","user":{"id":"u","name":"n"}})", "rp is not Dictionary");
    expectDecodingFailure<C>(R"({"challenge":"c","rp":{},"user":{"name":"n"}})", "missing user.id");
    expectDecodingFailure<C>(R"({"challenge":"c","rp":{},"user":{"id":"u","name":"n"},"authenticatorSelection":3})",
                             "authenticatorSelection is not Dictionary");
    expectDecodingFailure<C>(R"({"challenge":"c","rp":{},"user":{"id":"u","name":"n"},"excludeCredentials":[{"type":"t"}]})",
                             "missing excludeCredentials.[0].id");
}

} // namespace PasskeyChallengeTests
} // namespace KeloAPIKit
