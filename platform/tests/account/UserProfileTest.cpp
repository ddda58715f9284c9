/*
 * Checks how a user profile and its nested tutorial state are read from JSON, written back, and
 * turned into the values a screen needs. Decoding is strict for the profile's own keys: the first
 * bad key in reading order names the error. It is lenient inside the tutorial, where unusable
 * values become absent instead of failing the profile. The remaining tests are tables over the
 * derived values: tutorial phase and need, preferred name, and initials.
 */
#include "platform/account/UserProfile.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace UserProfileTests {

// Expects a KeloError of kind decoding with exactly this message; `what` is the part after the
// common prefix. The trace shows the JSON, because several calls share this one check.
void expectDecodingFailure(const std::string& json, const std::string& what) {
    SCOPED_TRACE(json);
    SupportTest::expectThrowsExactly<KeloError>([&] { return decodeAnswer<UserProfile>(json); }, KeloError::Kind::decoding,
                                                "Could not read the server's answer: " + what);
}

TEST(UserProfileTest, ReadsEveryKeyAndWritesOnlyPresentOnes) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the count would change if it
    // passed through floating point. The zero task_count must stay present rather than turn into
    // an absent value, and the unknown "extra" key is ignored.
    const auto profile = decodeAnswer<UserProfile>(
        R"({"user_id":"u1","email":"a@b.c","team_id":"t","workspace_name":"W","username":"ann","display_name":"Ann",
            "avatar_url":"https://x/a.png","doc_count":9007199254740993,"task_count":0,
            "tutorial":{"state":"completed","required":false,"choice":"mix"},"extra":1})");
    const UserProfile expected{"u1", "a@b.c", "t", "W", "ann", "Ann", "https://x/a.png", 9007199254740993, 0,
                               TutorialState{"completed", "mix", {}, {}, {}, {}, {}, {}, false}};
    EXPECT_EQ(profile, expected);
    EXPECT_EQ(Support::RecordCoder::read<UserProfile>(Support::RecordCoder::write(profile, platformCoding), platformCoding),
              profile);

    const UserProfile bare{"u", "e", {}, {}, {}, {}, {}, {}, {}, {}};
    // Absent optionals are left out instead of being written as null. Plain nlohmann::json sorts
    // its keys, which is why "email" comes before "user_id" here.
    EXPECT_EQ(Support::RecordCoder::write(bare, platformCoding).dump(), R"({"email":"e","user_id":"u"})");
    // An explicit null reads the same as a missing key, for the tutorial as well.
    EXPECT_EQ(decodeAnswer<UserProfile>(R"({"user_id":"u","email":"e","team_id":null,"tutorial":null})"), bare);
}

TEST(UserProfileTest, FailuresNameTheFirstBadKeyInReadingOrder) {
    expectDecodingFailure(R"({"email":"e"})", "missing user_id");
    expectDecodingFailure(R"({"user_id":"u"})", "missing email");
    expectDecodingFailure(R"({"user_id":"u","email":"e","doc_count":"3"})", "doc_count is not Int");
    // "email" and "username" are read before "user_id".
    expectDecodingFailure(R"({"username":4})", "missing email");
    expectDecodingFailure(R"({"email":"e","username":4})", "username is not String");
    // The malformed tutorial is passed over, so the error is about the missing user_id.
    expectDecodingFailure(R"({"email":"e","tutorial":"odd"})", "missing user_id");
}

TEST(UserProfileTest, TheTutorialNeverFailsTheProfile) {
    // The argument is pasted in as raw JSON, so a string value has to bring its own quotes.
    const auto withTutorial = [](const std::string& tutorial) {
        return decodeAnswer<UserProfile>(R"({"user_id":"u","email":"e","tutorial":)" + tutorial + "}");
    };
    // The number in "state" and the array in "artifact_url" are dropped one by one, while "choice"
    // and "required" from the same object survive.
    const auto odd = withTutorial(R"({"state":3,"required":true,"choice":"x","artifact_url":["no"]})");
    ASSERT_TRUE(odd.tutorial);
    EXPECT_EQ(*odd.tutorial, (TutorialState{{}, "x", {}, {}, {}, {}, {}, {}, true}));
    EXPECT_EQ(odd.tutorial->phase(), TutorialState::Phase::notStarted);
    EXPECT_TRUE(odd.tutorial->needsTutorial());

    // A tutorial that is not an object still gives a present, empty state. That differs from null,
    // which leaves the profile without a tutorial.
    const auto text = withTutorial(R"("a string")");
    ASSERT_TRUE(text.tutorial);
    EXPECT_EQ(*text.tutorial, TutorialState{});

    const TutorialState full{"in_progress", "c", "conv", "doc", "d1", "https://a", "2024-01-01", "2024-01-02", true};
    // TutorialState is written in field order when the target is ordered_json, and with no values
    // set it gives an empty object, without even a "required" key.
    const auto written = Support::RecordCoder::write<nlohmann::ordered_json>(full);
    EXPECT_EQ(written.dump(),
              R"({"state":"in_progress","choice":"c","conversation_id":"conv","artifact_kind":"doc","artifact_id":"d1",)"
              R"("artifact_url":"https://a","started_at":"2024-01-01","completed_at":"2024-01-02","required":true})");
    EXPECT_EQ(Support::RecordCoder::read<TutorialState>(written), full);
    EXPECT_EQ(Support::RecordCoder::write(TutorialState{}).dump(), "{}");
}

TEST(UserProfileTest, TutorialPhaseAndNeed) {
    struct Case {
        const char* name;
        std::optional<TutorialState> tutorial;
        TutorialState::Phase phase;
        bool needed;
    };
    using Phase = TutorialState::Phase;
    const auto state = [](std::optional<std::string> s, std::optional<bool> required) {
        TutorialState t;
        t.state = std::move(s);
        t.isRequiredFlag = required;
        return t;
    };
    // The status text is matched exactly, so "Completed" counts as not started. A tutorial is
    // needed unless the phase is completed and the flag is not true: completed with no flag gives
    // false, completed with true gives true.
    const Case cases[] = {
        {"no tutorial", std::nullopt, Phase::notStarted, true},
        {"no state", state({}, {}), Phase::notStarted, true},
        {"not started", state("not_started", false), Phase::notStarted, true},
        {"unknown text", state("Completed", false), Phase::notStarted, true},
        {"in progress", state("in_progress", false), Phase::inProgress, true},
        {"completed", state("completed", {}), Phase::completed, false},
        {"completed, not required", state("completed", false), Phase::completed, false},
        {"completed but required", state("completed", true), Phase::completed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserProfile profile{"u", "e", {}, {}, {}, {}, {}, {}, {}, c.tutorial};
        EXPECT_EQ(profile.needsTutorial(), c.needed);
        // The row without a tutorial has no state to ask, so its phase value is not checked.
        if (c.tutorial) {
            EXPECT_EQ(c.tutorial->phase(), c.phase);
            EXPECT_EQ(c.tutorial->isCompleted(), c.phase == Phase::completed);
        }
    }
}

TEST(UserProfileTest, PreferredNameAndInitials) {
    struct Case {
        const char* name;
        std::optional<std::string> displayName, username;
        std::string email;
        std::string preferred, initials;
    };
    // The name is the first non-blank of display name, username and the e-mail text before its
    // first '@'. Spaces, tabs and U+3000 count as blank, a line break does not, and the chosen
    // text is not trimmed. Initials take the first character of up to two words split at spaces,
    // then upper-case them in full: "straße ßig" gives S plus SS, "SSS". A character is what the
    // reader sees, so a letter with its combining accent or a joined emoji stays whole. With no
    // name left the result is "?".
    const Case cases[] = {
        {"display name", "ada lovelace", "ada", "a@x", "ada lovelace", "AL"},
        {"three words take two", "anna maria rossi", {}, "a@x", "anna maria rossi", "AM"},
        {"one word", {}, "zoë", "a@x", "zoë", "Z"},
        {"blank display name falls to username", " \t\u3000 ", "kim", "a@x", "kim", "K"},
        {"a line break is not blank", "\n", "kim", "a@x", "\n", "\n"},
        {"untrimmed when kept", "  Bo  ", {}, "a@x", "  Bo  ", "B"},
        {"e-mail before the first at", {}, "", "jo.doe@ex@y", "jo.doe", "J"},
        {"e-mail without at", {}, {}, "plain", "plain", "P"},
        {"nothing left", {}, {}, "@x", "", "?"},
        {"accented letter stays whole", "e\u0301mile zola", {}, "a@x", "e\u0301mile zola", "E\u0301Z"},
        {"emoji is one character", "\U0001F469\u200D\U0001F3A4 singer", {}, "a@x",
         "\U0001F469\u200D\U0001F3A4 singer", "\U0001F469\u200D\U0001F3A4S"},
        {"full upper case", "straße ßig", {}, "a@x", "straße ßig", "SSS"},
        {"runs of spaces", "  big   band ", {}, "a@x", "  big   band ", "BB"},
        {"tabs do not split", "a\tb c", {}, "a@x", "a\tb c", "AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // UserProfile takes the username before the display name, the reverse of the order in
        // Case; swapping these two would still compile.
        const UserProfile profile{"u", c.email, {}, {}, c.username, c.displayName, {}, {}, {}, {}};
        EXPECT_EQ(profile.preferredName(), c.preferred);
        EXPECT_EQ(profile.initials(), c.initials);
    }
}

} // namespace UserProfileTests
} // namespace KeloAPIKit
