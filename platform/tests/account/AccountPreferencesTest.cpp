/*
 * Checks how account records are read from server answers and which theme and location strings are
 * accepted. The records go through decodeAnswer, whose failures must be a KeloError of the
 * decoding kind where the kind is compared, while the acceptance checks are called directly and
 * must throw a rejection with status 400.
 */
#include "platform/account/AccountProfile.hpp"
#include "platform/account/DocsSettings.hpp"
#include "platform/account/SupportEnvelope.hpp"
#include "platform/account/ThemePreference.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(AccountPreferencesTest, Records) {
    EXPECT_EQ(decodeAnswer<AccountProfile>(R"({"email":"a@b","display_name":"A"})"), (AccountProfile{"a@b", {}, "A"}));
    // The empty middle field is left out, not written as null, and display_name precedes email
    // although the record holds them the other way round.
    EXPECT_EQ(Support::RecordCoder::write(AccountProfile{"a@b", {}, "A"}, platformCoding).dump(),
              R"({"display_name":"A","email":"a@b"})");
    SupportTest::expectThrowsExactly<KeloError>([] { return decodeAnswer<AccountProfile>(R"({"username":"u"})"); },
                                                KeloError::Kind::decoding, "Could not read the server's answer: missing email");

    // A missing key and an explicit null both give "current", whereas a value of the wrong type,
    // such as the number 1 below, is an error.
    for (const char* json : {"{}", R"({"new_location":null})"}) {
        SCOPED_TRACE(json);
        const auto settings = decodeAnswer<DocsSettings>(json);
        EXPECT_EQ(settings.newLocation, "current");
        EXPECT_TRUE(settings.isCurrent());
    }
    EXPECT_TRUE(decodeAnswer<DocsSettings>(R"({"new_location":"inbox"})").isInbox());
    EXPECT_THROW((void)decodeAnswer<DocsSettings>(R"({"new_location":1})"), KeloError);

    EXPECT_EQ(decodeAnswer<SupportEnvelope>(
                  R"({"requests":[{"id":"1","subject":"s","category":"general","status":"open","created_at":"2024-05-17"}]})")
                  .requests,
              (std::vector<SupportRequest>{{"1", "s", "general", "open", "2024-05-17"}}));
    // An answer without the list is refused, not read as an empty one.
    SupportTest::expectThrowsExactly<KeloError>([] { return decodeAnswer<SupportEnvelope>("{}"); }, KeloError::Kind::decoding,
                                                "Could not read the server's answer: missing requests");
}

TEST(AccountPreferencesTest, ThemeAndLocationChecks) {
    for (const char* preference : {"system", "light", "dark"}) EXPECT_NO_THROW(ThemePreference::checkAccepted(preference));
    // Matching is exact, so a capital letter or a leading space is enough for refusal.
    for (const char* preference : {"System", " dark", "", "blue"}) {
        SCOPED_TRACE(preference);
        try {
            ThemePreference::checkAccepted(preference);
            ADD_FAILURE() << "accepted";
        } catch (const KeloError& error) {
            EXPECT_EQ(error, KeloError::rejected(400, "invalid_preference"));
        }
    }
    for (const char* location : {"inbox", "current", "archive-2024", "d\u00e9p\u00f4t"}) EXPECT_NO_THROW(DocsSettings::checkLocation(location));
    // Unicode spaces such as U+00A0 and U+3000 count as white space, and a leading or trailing one
    // is refused, not trimmed.
    for (const char* location : {"", "two words", "inbox\n", "\tinbox", "no\u00a0break", "ideo\u3000space", "line\u2028sep"}) {
        SCOPED_TRACE(location);
        try {
            DocsSettings::checkLocation(location);
            ADD_FAILURE() << "accepted";
        } catch (const KeloError& error) {
            EXPECT_EQ(error, KeloError::rejected(400, "invalid_location"));
        }
    }
}

} // namespace
} // namespace KeloAPIKit
