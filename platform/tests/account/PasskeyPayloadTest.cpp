/*
 * Checks the JSON the client sends to finish a passkey sign-in or registration, and that it can be
 * read back. The payloads are written as text to pin member order, then decoded again and compared
 * with their jsonObject form. The finish body wraps an attestation with an optional nickname, and
 * the empty object stands at the end as the record that accepts any JSON.
 */
#include "platform/account/EmptyJSONObject.hpp"
#include "platform/account/PasskeyAssertionPayload.hpp"
#include "platform/account/PasskeyAttestationPayload.hpp"
#include "platform/account/PasskeyRegisterFinishBody.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace PasskeyPayloadTests {

// Uses ordered JSON, since the comparisons below are of text and would otherwise not show the
// order of writing.
template <class T> std::string written(const T& record) {
    return Support::RecordCoder::write<nlohmann::ordered_json>(record, platformCoding).dump();
}

// The one id is written twice, as id and rawId, while type and extensions are fixed additions that
// the record does not hold.
TEST(PasskeyPayloadTest, AssertionMemberOrderAndReadBack) {
    const PasskeyAssertionPayload payload{"Y3JlZA", "YXV0aA", "c2ln", "dXNy", "Y2xpZW50"};
    EXPECT_EQ(written(payload),
              R"({"id":"Y3JlZA","rawId":"Y3JlZA","type":"public-key","extensions":{},)"
              R"("response":{"authenticatorData":"YXV0aA","clientDataJSON":"Y2xpZW50","signature":"c2ln","userHandle":"dXNy"}})");
    EXPECT_EQ(decodeAnswer<PasskeyAssertionPayload>(written(payload)), payload);
    EXPECT_EQ(payload.jsonObject(), JSONValue::parse(written(payload)));

    // An empty user handle is still written, and a handle that is absent or null reads as empty.
    // Reading also takes id alone: the differing rawId "other" is ignored, and type and extensions
    // may be missing.
    const PasskeyAssertionPayload anonymous{"i", "a", "s", "", "c"};
    EXPECT_NE(written(anonymous).find(R"("userHandle":"")"), std::string::npos);
    EXPECT_EQ(decodeAnswer<PasskeyAssertionPayload>(
                  R"({"id":"i","rawId":"other","response":{"authenticatorData":"a","clientDataJSON":"c","signature":"s"}})"),
              anonymous);
    EXPECT_EQ(decodeAnswer<PasskeyAssertionPayload>(
                  R"({"id":"i","response":{"authenticatorData":"a","clientDataJSON":"c","signature":"s","userHandle":null}})"),
              anonymous);
    // The signature has no such default; without it, decoding fails and names the full path.
    SupportTest::expectThrowsExactly<KeloError>(
        [] { return decodeAnswer<PasskeyAssertionPayload>(R"({"id":"i","response":{"authenticatorData":"a","clientDataJSON":"c"}})"); },
        KeloError::Kind::decoding, "Could not read the server's answer: missing response.signature");
    SupportTest::expectThrowsExactly<KeloError>(
        [] { return decodeAnswer<PasskeyAssertionPayload>(R"({"id":"i","response":"r"})"); }, KeloError::Kind::decoding,
        "Could not read the server's answer: response is not Dictionary");
}

// The credential text is checked by itself first and then reused inside the finish body, so a
// change to the payload shows up in both places.
TEST(PasskeyPayloadTest, AttestationAndTheFinishBody) {
    const PasskeyAttestationPayload payload{"Y3JlZA", "YXR0", "Y2xpZW50"};
    const std::string credential = R"({"id":"Y3JlZA","rawId":"Y3JlZA","type":"public-key","extensions":{},)"
                                   R"("response":{"attestationObject":"YXR0","clientDataJSON":"Y2xpZW50"}})";
    EXPECT_EQ(written(payload), credential);
    EXPECT_EQ(decodeAnswer<PasskeyAttestationPayload>(credential), payload);
    SupportTest::expectThrowsExactly<KeloError>(
        [] { return decodeAnswer<PasskeyAttestationPayload>(R"({"response":{"attestationObject":"a","clientDataJSON":"c"}})"); },
        KeloError::Kind::decoding, "Could not read the server's answer: missing id");

    // An empty nickname is turned into none by the constructor, so "" and nullopt write the same
    // body without the member.
    const PasskeyRegisterFinishBody unnamed(payload, "");
    EXPECT_EQ(unnamed.nickname(), std::nullopt);
    EXPECT_EQ(written(unnamed), R"({"credential":)" + credential + "}");
    EXPECT_EQ(written(PasskeyRegisterFinishBody(payload, std::nullopt)), written(unnamed));
    const PasskeyRegisterFinishBody named(payload, "Laptop");
    EXPECT_EQ(written(named), R"({"credential":)" + credential + R"(,"nickname":"Laptop"})");
    EXPECT_EQ(named.jsonObject(), JSONValue::parse(written(named)));
    // The object form must leave the member out as well, not hold it as null.
    EXPECT_EQ(unnamed.jsonObject().member("nickname"), nullptr);
}

// The record has no members, so reading looks at nothing: an array, null and an object with
// content are all accepted. The text must still be valid JSON, because it is parsed before the
// record is read.
TEST(PasskeyPayloadTest, EmptyObjectReadsAnythingAndWritesBraces) {
    EXPECT_EQ(written(EmptyJSONObject{}), "{}");
    for (const char* json : {"{}", "[1, 2]", "null", "{\"a\":1}"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(Support::RecordCoder::read<EmptyJSONObject>(nlohmann::json::parse(json)), EmptyJSONObject{});
    }
}

} // namespace PasskeyPayloadTests
} // namespace KeloAPIKit
