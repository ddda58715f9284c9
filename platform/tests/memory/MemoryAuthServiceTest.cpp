/*
 * Runs the in-memory auth service through its interface and checks three things after each
 * scenario: the value or error returned, the token pair left in the credential store, and the
 * backend's own state. A fixture wires one store, one seeded backend and the service taken from
 * that backend, so the store and the backend are shared by whatever a scenario calls. Gated calls
 * look for a stored pair, which is why most scenarios sign in first. Token texts come from a
 * counter that starts at 101 in each new backend, so adding, removing or reordering a call that
 * mints changes the literals expected after it.
 */
#include "platform/memory/MemoryAuthService.hpp"

#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/MemoryBackend.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RunCommand.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace MemoryAuthServiceTests {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::runCommand;

// A keychain that refuses every write with the status it was given.
class RefusingStore : public MemoryCredentialStore {
public:
    // Does not pass the pair on to the base class, so nothing is kept and later loads still find
    // no session. The test using this store expects the same number.
    CredentialSaveResult saveReportingResult(const KeloTokens&) override { return CredentialSaveResult::failed(-25299); }
};

// The members are initialised in the order they are declared, and each needs the one before: the
// backend takes the filled store, and the service comes from the finished backend. Changing the
// order would hand the backend an empty pointer.
struct AuthFixture {
    // The seed is taken by value, so a test can edit its own copy first and later edits do not
    // reach the backend. The default store is created anew on each call, so fixtures do not share
    // sessions.
    explicit AuthFixture(MemorySeed seed = MemorySeed::demo(),
                         std::shared_ptr<CredentialStore> credentials = std::make_shared<MemoryCredentialStore>())
        : store(std::move(credentials)), backend(std::move(seed), store, *URL::parse("https://halvorne.example")),
          auth(backend.auth()) {}

    // A failed ASSERT leaves this helper but not the test that called it; the test runs on without
    // a session, and its later gated calls then fail as well.
    void signIn() { ASSERT_TRUE(auth->login("maren@halvorne.example", "kelo").tokens()); }
    // The lambda returns a copy, so the list can be compared after access to the runtime state has
    // ended.
    std::vector<std::string> enrolledPasskeys() const {
        return backend.state()->withRuntime([](const MemoryState::Runtime& runtime) { return runtime.enrolledPasskeys; });
    }

    // Also held by the backend, so a test can see what was saved without asking the service.
    std::shared_ptr<CredentialStore> store;
    MemoryBackend backend;
    std::shared_ptr<AuthService> auth;
};

// The cast cuts fractions off: 1000.9 seconds reads as 1000.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(MemoryAuthServiceTest, EveryGatedCallRefusesBeforeSignInAndMintsNothing) {
    AuthFixture fixture;
    AuthService& auth = *fixture.auth;
    // The arguments are of a kind that other tests show to be accepted after sign-in, so a bad id
    // or code cannot explain a refusal. The calls are wrapped in functions so that each runs
    // inside the error capture.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"me", [&] { auth.me(); }},
        {"workspaces", [&] { auth.workspaces(); }},
        {"switchWorkspace", [&] { auth.switchWorkspace("ws-personal"); }},
        {"renameWorkspace", [&] { auth.renameWorkspace("ws-halvorne", "Renamed"); }},
        {"refresh", [&] { auth.refresh(); }},
        {"startPasskeyRegistration", [&] { auth.startPasskeyRegistration(); }},
        {"finishPasskeyRegistration", [&] { auth.finishPasskeyRegistration({"cred", "att", "{}"}, "Laptop"); }},
        {"startTOTPEnrollment", [&] { auth.startTOTPEnrollment(); }},
        {"verifyTOTPEnrollment", [&] { auth.verifyTOTPEnrollment("424242"); }},
        {"consentStatus", [&] { auth.consentStatus(); }},
        {"acceptConsent", [&] { auth.acceptConsent(); }},
        {"declineConsent", [&] { auth.declineConsent(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    }
    EXPECT_EQ(fixture.store->load(), std::nullopt);
    EXPECT_EQ(auth.lastCredentialSave(), std::nullopt);
    EXPECT_TRUE(fixture.enrolledPasskeys().empty());
    // The first seeded workspace is the one the refused rename aimed at.
    EXPECT_EQ(fixture.backend.state()->withSeed([](const MemorySeed& seed) { return seed.workspaces.at(0).name; }),
              "Halvorne");
    EXPECT_EQ(fixture.backend.state()->activeWorkspaceId(), "ws-halvorne");
    // Asking for an id uses one up, so this comes last. Getting 101, the counter's first number,
    // shows that no refused call took one.
    EXPECT_EQ(fixture.backend.state()->nextId("x"), "x-101");
}

TEST(MemoryAuthServiceTest, SignInMatchesTheEmailInAnyCaseAndThePasswordExactlyUpToCanonicalForms) {
    // The last password is the single byte 0xFF, which cannot occur in valid UTF-8. With the three
    // cases for that account it shows that malformed text matches only itself and is not first
    // turned into U+FFFD.
    MemorySeed seed = MemorySeed::demo();
    // Precomposed letters, a sharp s that folds to "ss", and a later account sharing an e-mail.
    seed.accounts = {{"Zo\u00EB@stra\u00DFe.example", "p\u00E4ssw\u00F6rd"},
                     {"shared@halvorne.example", "first"},
                     {"shared@halvorne.example", "second"},
                     {"broken@halvorne.example", "\xFF"}};
    struct Case {
        const char* name;
        std::string email, password;
        bool signsIn;
    };
    const Case cases[] = {
        {"as seeded", "Zo\u00EB@stra\u00DFe.example", "p\u00E4ssw\u00F6rd", true},
        {"e-mail in capitals, sharp s spelt out", "ZO\u00CB@STRASSE.EXAMPLE", "p\u00E4ssw\u00F6rd", true},
        {"decomposed e-mail and password", "zoe\u0308@stra\u00DFe.example", "pa\u0308sswo\u0308rd", true},
        {"password in capitals", "Zo\u00EB@stra\u00DFe.example", "P\u00C4SSW\u00D6RD", false},
        {"password without its marks", "Zo\u00EB@stra\u00DFe.example", "passwo\u0308rd", false},
        {"e-mail with a trailing space", "Zo\u00EB@stra\u00DFe.example ", "p\u00E4ssw\u00F6rd", false},
        {"password with a trailing space", "Zo\u00EB@stra\u00DFe.example", "p\u00E4ssw\u00F6rd ", false},
        {"a later account with the same e-mail", "shared@halvorne.example", "second", true},
        {"the same broken bytes", "broken@halvorne.example", "\xFF", true},
        {"other broken bytes", "broken@halvorne.example", "\xFE", false},
        {"the replacement character", "broken@halvorne.example", "\uFFFD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since a pair stored by an earlier success would break the
        // checks that a refusal stores nothing.
        AuthFixture fixture(seed);
        if (c.signsIn) {
            const LoginOutcome outcome = fixture.auth->login(c.email, c.password);
            ASSERT_NE(outcome.tokens(), nullptr);
            EXPECT_EQ(fixture.store->load(), *outcome.tokens());
        } else {
            EXPECT_EQ(keloErrorOf([&] { fixture.auth->login(c.email, c.password); }),
                      KeloError::rejected(401, "invalid_credentials"));
            EXPECT_EQ(fixture.store->load(), std::nullopt);
            EXPECT_EQ(fixture.auth->lastCredentialSave(), std::nullopt);
        }
    }
}

TEST(MemoryAuthServiceTest, EachSignInMintsTheNextPairAndReplacesTheStoredOne) {
    AuthFixture fixture;
    // The moment of minting is not known exactly, so the clock is read on both sides. With
    // readings of 1000 and 1001, an expiry from 4600 to 4601 passes.
    const std::int64_t before = unixNow();
    const LoginOutcome first = fixture.auth->login("MAREN@halvorne.example", "kelo");
    const std::int64_t after = unixNow();
    ASSERT_NE(first.tokens(), nullptr);
    // Both tokens draw on one counter whatever their prefix: this sign-in takes 101 and 102, the
    // next one 103 and 104.
    EXPECT_EQ(first.tokens()->accessToken, "mem-access-t-101");
    EXPECT_EQ(first.tokens()->refreshToken, "mem-refresh-r-102");
    EXPECT_GE(first.tokens()->expiresAt, before + 3600);
    EXPECT_LE(first.tokens()->expiresAt, after + 3600);
    EXPECT_EQ(fixture.auth->lastCredentialSave(), CredentialSaveResult::saved());

    // The pair is copied within the statement because the temporary outcome is gone when it ends.
    const KeloTokens second = *fixture.auth->login("maren@halvorne.example", "kelo").tokens();
    EXPECT_EQ(second.accessToken, "mem-access-t-103");
    EXPECT_EQ(second.refreshToken, "mem-refresh-r-104");
    EXPECT_EQ(fixture.auth->storedTokens(), second);
    EXPECT_TRUE(fixture.auth->hasStoredSession());
}

TEST(MemoryAuthServiceTest, AFailedSaveIsRecordedWhileTheSignInStillAnswersThePair) {
    AuthFixture fixture(MemorySeed::demo(), std::make_shared<RefusingStore>());
    const LoginOutcome outcome = fixture.auth->login("maren@halvorne.example", "kelo");
    EXPECT_NE(outcome.tokens(), nullptr);
    // The sign-in does not throw when saving fails, so this status is how a caller learns that the
    // session will not be found again.
    EXPECT_EQ(fixture.auth->lastCredentialSave(), CredentialSaveResult::failed(-25299));
    EXPECT_FALSE(fixture.auth->hasStoredSession());
}

TEST(MemoryAuthServiceTest, SignUpSignsInWithoutAddingAnAccount) {
    AuthFixture fixture;
    // Empty strings pass: the fields are not validated, and a pair is minted and stored as at
    // sign-in.
    const KeloTokens tokens = fixture.auth->registerAccount("", "", "", "");
    EXPECT_EQ(tokens.accessToken, "mem-access-t-101");
    EXPECT_EQ(fixture.auth->storedTokens(), tokens);

    fixture.auth->registerAccount("new@halvorne.example", "secret", "newbie", "New");
    fixture.auth->signOut();
    // Login looks in the seeded accounts, which registration leaves alone, so the credentials just
    // registered are refused.
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->login("new@halvorne.example", "secret"); }),
              KeloError::rejected(401, "invalid_credentials"));
}

TEST(MemoryAuthServiceTest, TheSecondFactorChecksOnlyTheSeedsCode) {
    AuthFixture fixture;
    // The first argument is not checked, as the accepted call below passes unrelated text. The
    // code must match exactly; a leading space is enough to refuse it.
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->verifyTOTP("any", "424243"); }), KeloError::rejected(401, "invalid_code"));
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->verifyTOTP("any", " 424242"); }), KeloError::rejected(401, "invalid_code"));
    EXPECT_EQ(fixture.store->load(), std::nullopt);
    EXPECT_EQ(fixture.auth->lastCredentialSave(), std::nullopt);

    const KeloTokens tokens = fixture.auth->verifyTOTP("whatever the first step said", "424242");
    // The refused attempts minted nothing.
    EXPECT_EQ(tokens.accessToken, "mem-access-t-101");
    EXPECT_EQ(fixture.store->load(), tokens);
}

TEST(MemoryAuthServiceTest, UsernamesAreAvailableFromThreeCharacters) {
    AuthFixture fixture;
    struct Case {
        const char* name;
        std::string username;
        UsernameAvailability answer;
    };
    // Length is counted in characters as a reader sees them, not in code points. "e" plus a
    // combining accent is one, so the four code points make two and are too short. Two regional
    // indicators form one flag, which with "a" and "b" makes three. The last row passes on length,
    // space included.
    const Case cases[] = {
        {"empty", "", {false, "too_short"}},
        {"two letters", "ab", {false, "too_short"}},
        {"three letters", "abc", {true, std::nullopt}},
        {"two accented letters in four code points", "e\u0301e\u0301", {false, "too_short"}},
        {"three characters of one flag and two letters", "\U0001F1E9\U0001F1EAab", {true, std::nullopt}},
        {"a member's name", "Tobin Asare", {true, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixture.auth->checkUsername(c.username), c.answer);
    }
}

TEST(MemoryAuthServiceTest, SignOutClearsOnlyTheStore) {
    AuthFixture fixture;
    fixture.signIn();
    // Switched before signing out so that the second sign-in can show whether the choice survived.
    fixture.auth->switchWorkspace("ws-personal");
    fixture.auth->acceptConsent();
    fixture.auth->signOut();

    EXPECT_EQ(keloErrorOf([&] { fixture.auth->me(); }), KeloError::unauthorized());
    EXPECT_FALSE(fixture.auth->hasStoredSession());
    EXPECT_EQ(fixture.auth->storedTokens(), std::nullopt);
    // Clearing the store is not recorded as a save, so the status from the sign-in remains.
    EXPECT_EQ(fixture.auth->lastCredentialSave(), CredentialSaveResult::saved());

    fixture.signIn();
    // The active workspace belongs to the backend's state rather than to the stored session, so it
    // outlives the sign-out.
    EXPECT_EQ(fixture.auth->me().teamId, "ws-personal");
}

TEST(MemoryAuthServiceTest, RefreshNeedsAStoredPairButNotItsRefreshToken) {
    AuthFixture fixture;
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->refresh(); }), KeloError::unauthorized());

    // Refresh asks only whether a pair is present. Neither the foreign token texts nor an expiry
    // of 0, long past, stops it from minting a new pair over this one.
    fixture.auth->saveTokens(KeloTokens{"someone else's", "not ours at all", 0});
    EXPECT_EQ(fixture.auth->lastCredentialSave(), CredentialSaveResult::saved());
    const KeloTokens renewed = fixture.auth->refresh();
    EXPECT_EQ(renewed.accessToken, "mem-access-t-101");
    EXPECT_EQ(fixture.auth->storedTokens(), renewed);
}

TEST(MemoryAuthServiceTest, TheProfileFollowsTheWorkspaceSwitchedTo) {
    AuthFixture fixture;
    fixture.signIn();
    const UserProfile first = fixture.auth->me();
    EXPECT_EQ(first.userId, "u-maren");
    EXPECT_EQ(first.username, "maren.o");
    EXPECT_EQ(first.teamId, "ws-halvorne");
    EXPECT_EQ(first.workspaceName, "Halvorne");
    EXPECT_EQ(first.taskCount, 7);
    EXPECT_EQ(first.tutorial, std::nullopt);

    // Workspace ids are compared with their case, unlike e-mails at sign-in, and a refused switch
    // leaves the active workspace as it was.
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->switchWorkspace("WS-PERSONAL"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(fixture.auth->me().teamId, "ws-halvorne");

    EXPECT_EQ(fixture.auth->switchWorkspace("ws-personal"),
              (SwitchedWorkspace{"ws-personal", "Personal", "#10B981", std::nullopt}));
    // The profile is fetched again because the earlier one is a copy from before the switch.
    const UserProfile switched = fixture.auth->me();
    EXPECT_EQ(switched.teamId, "ws-personal");
    EXPECT_EQ(switched.workspaceName, "Personal");
}

TEST(MemoryAuthServiceTest, RenamingTouchesOnlyTheWorkspaceNamed) {
    AuthFixture fixture;
    fixture.signIn();
    const std::vector<Workspace> before = fixture.auth->workspaces();
    // An unknown id is ignored without an error here, whereas switching to one is rejected with
    // 404.
    fixture.auth->renameWorkspace("ws-nowhere", "Ghost");
    EXPECT_EQ(fixture.auth->workspaces(), before);

    // The spaces stay: the name is stored as given, and the profile shows it at once.
    fixture.auth->renameWorkspace("ws-halvorne", "  Halvorne Studio  ");
    const std::vector<Workspace> after = fixture.auth->workspaces();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].name, "  Halvorne Studio  ");
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(fixture.auth->me().workspaceName, "  Halvorne Studio  ");
}

TEST(MemoryAuthServiceTest, BothPasskeyCeremoniesHandOutTheFixedChallenge) {
    // The expected text comes from command-line tools, so a mistake in the service's own encoder
    // cannot hide in both sides. basenc ends its output with a newline, which is cut off below.
    const auto peer = runCommand("(printf memory-backend-challenge | basenc --base64url | tr -d =)");
    ASSERT_EQ(peer.status, 0);
    const std::string expected = peer.output.substr(0, peer.output.find('\n'));
    EXPECT_EQ(MemoryAuthService::passkeyChallenge(), expected);

    AuthFixture fixture;
    const PasskeyLoginChallenge login = fixture.auth->startPasskeyLogin();
    EXPECT_EQ(login.challenge, expected);
    EXPECT_EQ(login.rpId, "kelo.app");
    EXPECT_EQ(login.allowCredentials, std::vector<PasskeyLoginChallenge::AllowedCredential>{});
    EXPECT_EQ(login.userVerification, "preferred");
    EXPECT_EQ(login.timeout, 60000);

    // Starting a passkey login works without a session, but starting a registration is gated.
    fixture.signIn();
    const PasskeyRegistrationChallenge creation = fixture.auth->startPasskeyRegistration();
    const auto userId = runCommand("(printf u-maren | basenc --base64url | tr -d =)");
    EXPECT_EQ(creation.challenge, expected);
    // The user id is encoded without padding: the 7 bytes of "u-maren" give 12 characters, of
    // which tr removes two "=" and leaves 10. The newline is added to match the tool's output.
    EXPECT_EQ(creation.userId + "\n", userId.output);
    EXPECT_EQ(creation.userName, "maren.o");
    EXPECT_EQ(creation.userDisplayName, "Maren O.");
    EXPECT_EQ(creation.excludeCredentials, std::vector<PasskeyLoginChallenge::AllowedCredential>{});
    EXPECT_EQ(creation.rpId, "kelo.app");
    EXPECT_EQ(creation.timeout, 60000);
}

TEST(MemoryAuthServiceTest, APasskeyForAProfileWithoutUsernameIsNamedByEmail) {
    MemorySeed seed = MemorySeed::demo();
    // Without a username the e-mail takes its place, while a missing display name stays missing.
    seed.profile.username.reset();
    seed.profile.displayName.reset();
    AuthFixture fixture(seed);
    fixture.signIn();
    const PasskeyRegistrationChallenge creation = fixture.auth->startPasskeyRegistration();
    EXPECT_EQ(creation.userName, "maren@halvorne.example");
    EXPECT_EQ(creation.userDisplayName, std::nullopt);
}

TEST(MemoryAuthServiceTest, PasskeySignInNeedsACredentialAndASignature) {
    AuthFixture fixture;
    // The first and third values must not be empty; the last call shows that the other three may
    // be. Refusals use up no ids, so the first success still gets 101.
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->finishPasskeyLogin({"cred", "data", "", "u", "{}"}); }),
              KeloError::rejected(401, "invalid_assertion"));
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->finishPasskeyLogin({"", "data", "sig", "u", "{}"}); }),
              KeloError::rejected(401, "invalid_assertion"));
    EXPECT_FALSE(fixture.auth->hasStoredSession());

    const KeloTokens tokens = fixture.auth->finishPasskeyLogin({"c", "", "s", "", ""});
    EXPECT_EQ(tokens.accessToken, "mem-access-t-101");
    EXPECT_EQ(fixture.auth->storedTokens(), tokens);
}

TEST(MemoryAuthServiceTest, RegisteredPasskeysKeepTheirNicknames) {
    AuthFixture fixture;
    fixture.signIn();
    // A missing nickname is stored as an empty string. The same credential id is registered twice
    // and both entries stay, as the list holds nicknames and does not drop duplicates.
    fixture.auth->finishPasskeyRegistration({"cred", "att", "{}"}, std::nullopt);
    fixture.auth->finishPasskeyRegistration({"cred", "att", ""}, "Laptop");
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->finishPasskeyRegistration({"cred", "", "{}"}, "Phone"); }),
              KeloError::rejected(400, "invalid_attestation"));
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->finishPasskeyRegistration({"", "att", "{}"}, "Phone"); }),
              KeloError::rejected(400, "invalid_attestation"));
    EXPECT_EQ(fixture.enrolledPasskeys(), (std::vector<std::string>{"", "Laptop"}));
}

TEST(MemoryAuthServiceTest, EnrolmentHandsOutOneValidSecretAndChecksTheSeedsCode) {
    MemorySeed seed = MemorySeed::demo();
    // The plus sign shows that the address goes into the otpauth label unescaped.
    seed.profile.email = "maren+demo@halvorne.example";
    AuthFixture fixture(seed);
    fixture.signIn();
    const TOTPEnrollment first = fixture.auth->startTOTPEnrollment();
    // Starting again returns the same secret, so a repeated start does not invalidate one already
    // scanned.
    EXPECT_EQ(first, fixture.auth->startTOTPEnrollment());
    EXPECT_EQ(first.secretBase32, "QRXWZF9OMSPD8DDI");
    EXPECT_EQ(first.otpauthURL, "otpauth://totp/Orbelle:maren+demo@halvorne.example?secret=QRXWZF9OMSPD8DDI&issuer=Orbelle");
    // An authenticator takes the secret: oathtool refuses text that is not base32.
    const auto code = runCommand("oathtool --totp --base32 " + first.secretBase32);
    EXPECT_EQ(code.status, 0);
    // Six digits and a newline.
    EXPECT_EQ(code.output.size(), 7u);
    // The counter-check: "1" is not in the base32 alphabet of A to Z and 2 to 7. If the tool
    // accepted this too, its success above would prove nothing about the secret.
    EXPECT_NE(runCommand("oathtool --totp --base32 QRMNTG4ZWALK6UC1 2>/dev/null").status, 0);

    EXPECT_NO_THROW(fixture.auth->verifyTOTPEnrollment("424242"));
    EXPECT_EQ(keloErrorOf([&] { fixture.auth->verifyTOTPEnrollment("424241"); }),
              KeloError::rejected(401, "invalid_code"));
}

TEST(MemoryAuthServiceTest, ConsentIsOnlyEverAccepted) {
    MemorySeed seed = MemorySeed::demo();
    seed.needsReconsent = true;
    AuthFixture fixture(seed);
    fixture.signIn();
    const ConsentStatus pending{true, "2026-07-06", "2026-07-06"};
    EXPECT_EQ(fixture.auth->consentStatus(), pending);
    // Declining raises no error and changes nothing, so the consent stays pending until it is
    // accepted. Accepting clears the flag and leaves both version texts alone.
    fixture.auth->declineConsent();
    EXPECT_EQ(fixture.auth->consentStatus(), pending);
    fixture.auth->acceptConsent();
    EXPECT_EQ(fixture.auth->consentStatus(), (ConsentStatus{false, "2026-07-06", "2026-07-06"}));
    // The jar is null even while signed in, so callers must check it before use.
    EXPECT_EQ(fixture.auth->cookieJar(), nullptr);
    EXPECT_NO_THROW(fixture.auth->requestPasswordReset("nobody@nowhere.example"));
}

} // namespace MemoryAuthServiceTests
} // namespace KeloAPIKit
