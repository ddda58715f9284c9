/*
 * Runs the in-memory account service against a fresh backend for each test and checks its answers
 * together with the state it leaves behind. Service calls that may fail go through keloErrorOf,
 * which yields the refusal or nullopt, so one table can hold accepted and refused inputs side by
 * side. After a call the tests read the profile, the settings or the seed again, because a refusal
 * has to leave the stored values as they were.
 */
#include "platform/memory/MemoryAccountService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

// The inherited constructors let a test pass its own seed. The base is built before this member,
// so the backend already exists when the account service is fetched from it.
struct AccountFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;
    std::shared_ptr<AccountService> account = backend.account();
};

// Several arguments here would be refused on their own account, such as the theme "Nope" and the
// blank support request. Getting unauthorized for them shows that the stored pair is checked
// first.
TEST(MemoryAccountServiceTest, EveryCallRefusesWithoutAStoredPairBeforeLookingAtItsArguments) {
    AccountFixture fixture;
    fixture.store->clear();
    AccountService& account = *fixture.account;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"profile", [&] { account.profile(); }},
        {"theme", [&] { account.theme(); }},
        {"setTheme", [&] { account.setTheme("Nope"); }},
        {"updateProfile", [&] { account.updateProfile("x", "Y"); }},
        {"submitSupportRequest", [&] { account.submitSupportRequest("", "", ""); }},
        {"docsSettings", [&] { account.docsSettings(); }},
        {"setDocsLocation", [&] { account.setDocsLocation("inbox"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    }
    // "inbox" is a valid place, so an unchanged "current" proves the refused call wrote nothing.
    // The first id handed out is 101, so the refused support request did not use up a number
    // either.
    EXPECT_EQ(fixture.seed().docsNewLocation, "current");
    EXPECT_EQ(fixture.backend.state()->nextId("x"), "x-101");
}

TEST(MemoryAccountServiceTest, TheProfileAndThemeComeFromTheSeed) {
    AccountFixture fixture;
    EXPECT_EQ(fixture.account->profile(), (AccountProfile{"maren@halvorne.example", "maren.o", "Maren O."}));
    EXPECT_EQ(fixture.account->theme().preference, "system");

    fixture.account->setTheme("dark");
    EXPECT_EQ(fixture.account->theme().preference, "dark");
    // Preferences match exactly: a capital, a trailing space, an empty string and an unlisted word
    // are all refused, with no trimming or case folding.
    for (const char* refused : {"Dark", "dark ", "", "auto"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(keloErrorOf([&] { fixture.account->setTheme(refused); }), KeloError::rejected(400, "invalid_preference"));
    }
    EXPECT_EQ(fixture.account->theme().preference, "dark");
}

TEST(MemoryAccountServiceTest, UserNamesAreCheckedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::string username;
        std::optional<KeloError> refusal;
    };
    // Length is counted in characters as a reader sees them, with three as the least accepted
    // here. Two accented letters written as four code points are still too short, while three
    // Japanese letters pass. The full stop is refused even though the seeded user name contains
    // one, so that name could not be set again through this call.
    const Case cases[] = {
        {"two letters", "mo", KeloError::rejected(400, "invalid_username")},
        {"two letters in four code points", "e\u0301e\u0301", KeloError::rejected(400, "invalid_username")},
        {"a full stop", "maren.o", KeloError::rejected(400, "invalid_username")},
        {"a space", "maren o", KeloError::rejected(400, "invalid_username")},
        {"bytes that are not UTF-8", "abc\xFF", KeloError::rejected(400, "invalid_username")},
        {"letters, digits, hyphen and underscore", "maren_o-2", std::nullopt},
        {"three Japanese letters", "\u307E\u308C\u3093", std::nullopt},
        {"decomposed accents", "Rene\u0301e", std::nullopt},
        {"another member's name in capitals", "TOBIN", std::nullopt},
        {"the user's own member row", "MAREN", std::nullopt},
    };
    // Each case gets its own fixture, so an accepted name cannot leak into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture fixture;
        // The display name is sent along with every user name. If it were stored before the user
        // name was checked, a refused case would show "Changed" below.
        const auto refusal = keloErrorOf([&] { fixture.account->updateProfile(c.username, "Changed"); });
        EXPECT_EQ(refusal, c.refusal);
        const AccountProfile profile = fixture.account->profile();
        EXPECT_EQ(profile.username, c.refusal ? "maren.o" : c.username);
        EXPECT_EQ(profile.displayName, c.refusal ? "Maren O." : "Changed");
    }
}

TEST(MemoryAccountServiceTest, ANameTakenByAnotherMemberIsRefusedInAnyLetterCase) {
    MemorySeed seed = MemorySeed::demo();
    // The second row is given a one-word name so that the whole name can collide. With the demo
    // seed's own rows, the test above accepts the same letters in capitals.
    seed.members.at(1).name = "Tobin";
    seed.members.front().name = "Maren";
    AccountFixture fixture(seed);
    EXPECT_EQ(keloErrorOf([&] { fixture.account->updateProfile("tOBIN", "Someone"); }),
              KeloError::rejected(409, "username_taken"));
    // The 409 also holds back the display name sent in the same call.
    EXPECT_EQ(fixture.account->profile().displayName, "Maren O.");
    // The user's own row never blocks.
    fixture.account->updateProfile("maren", std::nullopt);
    EXPECT_EQ(fixture.account->profile().username, "maren");
}

TEST(MemoryAccountServiceTest, ADisplayNameAloneChangesOnlyTheDisplayName) {
    AccountFixture fixture;
    // An empty string is a value and clears the display name, while nullopt leaves a field alone.
    // The second call passes nullopt twice and is accepted without changing anything.
    fixture.account->updateProfile(std::nullopt, "");
    EXPECT_EQ(fixture.account->profile(), (AccountProfile{"maren@halvorne.example", "maren.o", ""}));
    fixture.account->updateProfile(std::nullopt, std::nullopt);
    EXPECT_EQ(fixture.account->profile(), (AccountProfile{"maren@halvorne.example", "maren.o", ""}));
}

TEST(MemoryAccountServiceTest, SupportRequestsAreCheckedInOrderAndFiledNewestFirst) {
    struct Case {
        const char* name;
        std::string subject, category, message;
        std::optional<KeloError> refusal;
    };
    // Both strings sit exactly on their limits, 200 for a subject and 5000 for a message, so
    // adding one letter in the table below goes over.
    const std::string longest(200, 's');
    const std::string longestMessage(5000, 'm');
    std::string accented;
    // Each round adds a letter and a combining accent: 200 characters but 400 code points. The
    // subject is accepted, which it would not be if the limit counted code points or bytes.
    for (int i = 0; i < 200; ++i) accented += "e\u0301";
    // Rows with more than one bad field fix the order of checks: subject, then category, then
    // message. Blank ends are cut before counting, so a subject of 204 code points with two blanks
    // at each end comes down to 200 and passes.
    const Case cases[] = {
        {"subject of spaces and line breaks", " \n\u3000", "general", "Help", KeloError::rejected(400, "invalid_subject")},
        {"subject of 201 characters", longest + "s", "general", "Help", KeloError::rejected(400, "invalid_subject")},
        {"subject refused before the category", "", "nope", "", KeloError::rejected(400, "invalid_subject")},
        {"category in capitals", "Hi", "General", "Help", KeloError::rejected(400, "invalid_category")},
        {"category refused before the message", "Hi", "", "", KeloError::rejected(400, "invalid_category")},
        {"message of line breaks", "Hi", "billing", "\n\r\n", KeloError::rejected(400, "invalid_message")},
        {"message of 5001 characters", "Hi", "account", longestMessage + "m", KeloError::rejected(400, "invalid_message")},
        {"200 characters between spaces", "  " + longest + " \n", "technical", longestMessage, std::nullopt},
        {"200 characters of two code points each", accented, "general", "Help", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture fixture;
        const auto refusal = keloErrorOf([&] { fixture.account->submitSupportRequest(c.subject, c.category, c.message); });
        EXPECT_EQ(refusal, c.refusal);
        // The demo seed starts with no support requests, so the size alone tells whether this one
        // was filed.
        EXPECT_EQ(fixture.seed().supportRequests.size(), c.refusal ? 0u : 1u);
    }

    AccountFixture fixture;
    const std::vector<SupportRequest> first = fixture.account->submitSupportRequest("  Billing question ", "billing", "Why?");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, "sr-101");
    EXPECT_EQ(first[0].subject, "Billing question");
    EXPECT_EQ(first[0].category, "billing");
    EXPECT_EQ(first[0].status, "open");
    EXPECT_FALSE(first[0].createdAt.empty());
    // The call returns the whole list, newest first. The earlier request moves to index 1 with all
    // its fields unchanged.
    const std::vector<SupportRequest> both = fixture.account->submitSupportRequest("Second", "general", "Again");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].id, "sr-102");
    EXPECT_EQ(both[1], first[0]);
}

TEST(MemoryAccountServiceTest, NewDocumentsGoToANamedPlaceOrASeededFolder) {
    MemorySeed seed = MemorySeed::demo();
    Folder reports;
    reports.id = "f-reports";
    reports.name = "Reports";
    seed.folders = {reports};
    AccountFixture fixture(seed);
    EXPECT_EQ(fixture.account->docsSettings().newLocation, "current");

    struct Case {
        const char* name;
        std::string location;
        std::optional<KeloError> refusal;
    };
    // A malformed value gives invalid_location, while a well-formed one that names nothing gives
    // unknown_folder. "Inbox" falls in the second group: the named places match by exact case, so
    // it is looked up as a folder id.
    const Case cases[] = {
        {"inbox", "inbox", std::nullopt},
        {"a seeded folder", "f-reports", std::nullopt},
        {"current", "current", std::nullopt},
        {"empty", "", KeloError::rejected(400, "invalid_location")},
        {"a space inside", "f reports", KeloError::rejected(400, "invalid_location")},
        {"a trailing line break", "inbox\n", KeloError::rejected(400, "invalid_location")},
        {"an unknown folder", "f-nowhere", KeloError::rejected(400, "unknown_folder")},
        {"a named place in capitals", "Inbox", KeloError::rejected(400, "unknown_folder")},
    };
    // The fixture is shared by all the cases, so this holds the last accepted location, which a
    // refusal must leave in place.
    std::string stored = "current";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inner check runs only when the call returns. On a refusal the exception skips it and
        // keloErrorOf captures the error.
        const auto refusal = keloErrorOf([&] { EXPECT_EQ(fixture.account->setDocsLocation(c.location).newLocation, c.location); });
        EXPECT_EQ(refusal, c.refusal);
        if (!c.refusal) stored = c.location;
        EXPECT_EQ(fixture.account->docsSettings().newLocation, stored);
    }
}

} // namespace
} // namespace KeloAPIKit
