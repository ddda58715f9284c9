/*
 * Drives KeloSession through launch, sign-in, the code and claim steps, reloads and expiry, and
 * checks its state, its published events and the calls it makes. In the fixture a scripted auth
 * service answers at once, background work runs inline, and work for the main thread waits in a
 * ManualExecutor until runAll(). Observers write what they see into one shared list of strings, so
 * tests can compare the order across different kinds of event. The last tests leave the fixture to
 * use real threading, or the live back end over a fake server.
 */
#include "platform/account/KeloSession.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/testing/FakeAuthService.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "support/concurrency/ManualExecutor.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace KeloAPIKit {
namespace KeloSessionTests {

using KeloAPIKitTest::FakeAuthService;
using namespace std::chrono;

// The session's clock is pinned to this instant, so token lifetimes can be written as offsets from
// it and the leeway tested to the second.
constexpr std::int64_t nowSeconds = 1'700'000'000;
// The team id is w2, the second entry of the list below. A session that simply took the first
// workspace as the current one would be caught.
const UserProfile ann{"u1", "ann@example.com", "w2", {}, "ann", {}, {}, {}, {}, {}};
const std::vector<Workspace> annsWorkspaces{{"w1", "Home", {}, "owner", {}, true}, {"w2", "Studio", {}, "member", {}, false}};
const std::string keychainWarning =
    "Couldn't save your session to the keychain \u2014 you'll be asked to sign in again. (OSStatus -25300)";

// Anything that is none of the first four states is taken as signed in and its profile is
// dereferenced, so a new kind of state needs its own branch before the last line.
std::string describe(const SessionState& state) {
    if (state.is<SessionState::Restoring>()) return "restoring";
    if (state.is<SessionState::SignedOut>()) return "signedOut";
    if (const auto* mfa = state.as<SessionState::MFARequired>()) return "mfaRequired " + mfa->mfaToken;
    if (const auto* claim = state.as<SessionState::MustClaim>()) return "mustClaim " + claim->redirect;
    return "signedIn " + state.profile()->userId;
}

// The kind is printed as its enum number, as in "0 200 must_claim", so reordering KeloError::Kind
// changes the strings that tests expect.
std::string describe(const std::optional<KeloError>& error) {
    if (!error) return "none";
    return std::to_string(static_cast<int>(error->kind())) + " " + std::to_string(error->status()) + " " + error->text();
}

// Holds one session in its starting state together with its fakes. Tests script the fake through
// its on... handlers, run an operation, then read the session, the recorded calls and the event
// list.
class KeloSessionTest : public testing::Test {
protected:
    KeloSessionTest() {
        auth->onMe = [] { return ann; };
        auth->onWorkspaces = [] { return annsWorkspaces; };
        // Work meant for a background thread is called on the spot, which leaves the main executor
        // as the only queue a test has to drain.
        session = KeloSession::make(
            auth, main, notifications, [](std::function<void()> work) { work(); },
            [] { return system_clock::time_point(seconds(nowSeconds)); });
        // All five observers append to the same list, which is what makes the order between state,
        // error, busy, workspaces and warning visible. Subscribing alone adds no entry:
        // CancelOnlyInItsOwnState finds the list still empty.
        subscriptions.push_back(session->observeState([this](const SessionState& s) { events.push_back("state " + describe(s)); }));
        subscriptions.push_back(session->observeLastError([this](const std::optional<KeloError>& e) { events.push_back("error " + describe(e)); }));
        subscriptions.push_back(session->observeBusy([this](const bool& busy) { events.push_back(busy ? "busy" : "idle"); }));
        subscriptions.push_back(session->observeWorkspaces([this](const std::vector<Workspace>& list) {
            events.push_back("workspaces " + std::to_string(list.size()));
        }));
        subscriptions.push_back(session->observeCredentialWarning([this](const std::optional<std::string>& warning) {
            events.push_back(warning ? "warning " + *warning : "warning none");
        }));
    }

    // Runs an operation to its end: the fake answers at once, the main queue is drained.
    template <class Operation> void run(Operation operation) {
        // The callback writes to this local, so it has to fire before the function returns. The
        // check after draining the queue also holds operations that do nothing to their duty of
        // reporting completion.
        bool done = false;
        operation([&done] { done = true; });
        main->runAll();
        EXPECT_TRUE(done);
    }

    // Takes an offset from the pinned clock: 60 gives an expiry of 1'700'000'060, and 0 or less a
    // pair already expired. The parameter hides std::chrono::seconds inside this function.
    void storeTokensExpiringIn(std::int64_t seconds) {
        auth->storedSession = true;
        auth->stored = KeloTokens{"access", "refresh", nowSeconds + seconds};
    }

    // Brings the session to signed in, then empties the event list and the call log, so that the
    // calling test sees only what it causes itself.
    void signInAsAnn() {
        auth->onLogin = [](auto&, auto&) { return LoginOutcome::authenticated({"a", "r", nowSeconds + 3600}); };
        run([&](auto done) { session->signIn("ann@example.com", "pw", done); });
        ASSERT_TRUE(session->state().isSignedIn());
        events.clear();
        auth->clearCalls();
    }

    // The fakes are initialised before the constructor body runs, which hands them to
    // KeloSession::make.
    std::shared_ptr<FakeAuthService> auth = std::make_shared<FakeAuthService>();
    std::shared_ptr<Support::ManualExecutor> main = std::make_shared<Support::ManualExecutor>();
    std::shared_ptr<Support::NotificationCenter> notifications = std::make_shared<Support::NotificationCenter>();
    std::shared_ptr<KeloSession> session;
    std::vector<std::string> events;
    // Declared last and therefore destroyed first, while the event list that the callbacks write
    // to still exists.
    std::vector<Support::Subscription> subscriptions;
};

TEST_F(KeloSessionTest, StartsRestoring) {
    EXPECT_EQ(session->state(), SessionState::restoring());
    EXPECT_TRUE(session->workspaces().empty());
    EXPECT_EQ(session->lastError(), std::nullopt);
    EXPECT_EQ(session->credentialWarning(), std::nullopt);
    EXPECT_FALSE(session->isBusy());
    // A new receiver starts with the current state, so a late observer needs no separate read of
    // state(). Creating the session has not touched the service at all.
    auto updates = session->stateUpdates();
    EXPECT_EQ(updates.next({}), SessionState::restoring());
    EXPECT_TRUE(auth->calls().empty());
}

// The pair is renewed when 120 s or less remain: an expiry of 1'700'000'120 leads to a refresh,
// 1'700'000'121 goes straight to the profile.
TEST_F(KeloSessionTest, RestoreRefreshesOnlyWithinTheLeeway) {
    struct Case {
        const char* name;
        bool storedSession;
        // With storedSession true, nullopt stands for a session the service reports but whose pair
        // cannot be read. No expiry is known then, so no refresh is tried and the profile request
        // decides.
        std::optional<std::int64_t> expiresIn;
        std::vector<std::string> serverCalls;
        std::string state;
    };
    const Case cases[] = {
        {"nothing stored", false, std::nullopt, {}, "signedOut"},
        {"120 s left", true, 120, {"refresh", "me", "workspaces"}, "signedIn u1"},
        {"already expired", true, -5, {"refresh", "me", "workspaces"}, "signedIn u1"},
        {"121 s left", true, 121, {"me", "workspaces"}, "signedIn u1"},
        {"reported but unreadable", true, std::nullopt, {"me", "workspaces"}, "signedIn u1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service and session for each case, since a restore changes both. The executor is
        // shared and is drained before the next case begins.
        auto fake = std::make_shared<FakeAuthService>();
        fake->onMe = [] { return ann; };
        fake->onWorkspaces = [] { return annsWorkspaces; };
        fake->onRefresh = [] { return KeloTokens{"a2", "r2", nowSeconds + 3600}; };
        fake->storedSession = c.storedSession;
        if (c.expiresIn) fake->stored = KeloTokens{"a", "r", nowSeconds + *c.expiresIn};
        auto restoring = KeloSession::make(
            fake, main, notifications, [](std::function<void()> work) { work(); },
            [] { return system_clock::time_point(seconds(nowSeconds)); });
        restoring->restore();
        main->runAll();
        EXPECT_EQ(fake->serverCalls(), c.serverCalls);
        EXPECT_EQ(describe(restoring->state()), c.state);
        EXPECT_EQ(restoring->lastError(), std::nullopt);
    }
}

// Covers refusals that are final for the refresh token. A 401 counts whatever its text, while
// invalid_refresh_token and unknown_user count even with status 400 or 500. The user is shown the
// same unauthorized error for all of them, not the server's own.
TEST_F(KeloSessionTest, ARefusedRefreshSignsOutWithoutReadingTheProfile) {
    const KeloError refusals[] = {KeloError::rejected(401, "whatever"), KeloError::rejected(401, ""),
                                  KeloError::rejected(400, "invalid_refresh_token"), KeloError::rejected(500, "unknown_user"),
                                  KeloError::unauthorized()};
    for (const KeloError& refusal : refusals) {
        SCOPED_TRACE(refusal.description());
        // The pair has to be stored again in each round because the refusal before it cleared it.
        // 60 s lies within the 120 s leeway, so the refresh is attempted.
        storeTokensExpiringIn(60);
        auth->clearCalls();
        auth->onRefresh = [refusal]() -> KeloTokens { throw refusal; };
        run([&](auto done) { session->restore(done); });
        EXPECT_EQ(auth->serverCalls(), std::vector<std::string>{"refresh"});
        // The service's signOut appears in calls() but not in serverCalls(), which is why the line
        // above can expect the refresh alone.
        EXPECT_EQ(auth->calls().back(), "signOut");
        EXPECT_EQ(auth->stored, std::nullopt);
        EXPECT_EQ(session->state(), SessionState::signedOut());
        EXPECT_EQ(session->lastError(), KeloError::unauthorized());
    }
}

// A failure that says nothing final about the refresh token must not end the session, because the
// access token may still be accepted. A 400 with rate_limited belongs here, unlike the 400 with
// invalid_refresh_token above, and so does an exception that is no KeloError.
TEST_F(KeloSessionTest, OtherRefreshFailuresGoOnToTheProfile) {
    const std::function<KeloTokens()> failures[] = {
        [] () -> KeloTokens { throw KeloError::http(500); },
        [] () -> KeloTokens { throw KeloError::rejected(400, "rate_limited"); },
        [] () -> KeloTokens { throw KeloError::transport("reset"); },
        [] () -> KeloTokens { throw std::runtime_error("odd"); },
    };
    for (const auto& failure : failures) {
        storeTokensExpiringIn(0);
        auth->clearCalls();
        auth->onRefresh = failure;
        run([&](auto done) { session->restore(done); });
        EXPECT_EQ(auth->serverCalls(), (std::vector<std::string>{"refresh", "me", "workspaces"}));
        EXPECT_EQ(describe(session->state()), "signedIn u1");
        EXPECT_EQ(session->lastError(), std::nullopt);
    }
}

// Being offline shows the user as signed out but must leave the stored pair alone, so that a later
// launch can restore it. The refresh failure is passed over, and the error published is the one
// from the profile request. The workspaces are not asked for once the profile has failed.
TEST_F(KeloSessionTest, OfflineAtLaunchKeepsTheTokens) {
    storeTokensExpiringIn(30);
    auth->onRefresh = []() -> KeloTokens { throw KeloError::offline(); };
    auth->onMe = []() -> UserProfile { throw KeloError::offline(); };
    run([&](auto done) { session->restore(done); });
    EXPECT_EQ(auth->serverCalls(), (std::vector<std::string>{"refresh", "me"}));
    EXPECT_EQ(session->state(), SessionState::signedOut());
    EXPECT_EQ(session->lastError(), KeloError::offline());
    EXPECT_TRUE(auth->stored);
    EXPECT_TRUE(auth->storedSession);
}

// The same unauthorized answer to the profile request is handled in two ways. During restore it
// also clears the stored pair through signOut; after signIn or reload the session ends up signed
// out with the same error, but the pair stays.
TEST_F(KeloSessionTest, AProfileRefusedAtLaunchClearsTheTokensButNotAfterSignIn) {
    storeTokensExpiringIn(3600);
    auth->onMe = []() -> UserProfile { throw KeloError::unauthorized(); };
    run([&](auto done) { session->restore(done); });
    EXPECT_EQ(auth->calls().back(), "signOut");
    EXPECT_EQ(auth->stored, std::nullopt);
    EXPECT_EQ(session->lastError(), KeloError::unauthorized());

    // The first half cleared the pair, so a new one is needed to show that the second half leaves
    // it in place.
    storeTokensExpiringIn(3600);
    auth->clearCalls();
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::authenticated({"a", "r", 1}); };
    run([&](auto done) { session->signIn("ann@example.com", "pw", done); });
    run([&](auto done) { session->reload(done); });
    for (const auto& call : auth->calls()) EXPECT_NE(call, "signOut");
    EXPECT_TRUE(auth->stored);
    EXPECT_EQ(session->state(), SessionState::signedOut());
    EXPECT_EQ(session->lastError(), KeloError::unauthorized());
}

TEST_F(KeloSessionTest, SignInWithTokensLoadsTheSession) {
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::authenticated({"a", "r", 1}); };
    // A blank pasted along with the address is dropped; the password goes as typed.
    run([&](auto done) { session->signIn(" Ann@Example.com\t", " p w ", done); });
    // The two blanks before p are the log's separator and the password's own first character. The
    // address has lost its blank and tab but kept its capitals.
    EXPECT_EQ(auth->serverCalls(), (std::vector<std::string>{"login Ann@Example.com  p w ", "me", "workspaces"}));
    // The state comes after the workspaces, error and warning, so an observer that reacts to
    // signedIn already finds the rest up to date. Busy and idle enclose the whole operation.
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "workspaces 2", "error none", "warning none", "state signedIn u1", "idle"}));
    EXPECT_EQ(session->workspaces(), annsWorkspaces);
    EXPECT_EQ(session->currentWorkspaceId(), "w2");
    EXPECT_EQ(session->currentWorkspace(), annsWorkspaces[1]);
}

// The workspace list is secondary to the profile: if reading it fails, the old list is published
// again and no error is raised.
TEST_F(KeloSessionTest, AFailedWorkspaceReadKeepsTheListAndStillSignsIn) {
    signInAsAnn();
    auth->onWorkspaces = []() -> std::vector<Workspace> { throw KeloError::http(502); };
    run([&](auto done) { session->reloadQuietly(done); });
    // No busy or idle entry appears here, which is what sets reloadQuietly apart from the signIn
    // sequence above.
    EXPECT_EQ(events, (std::vector<std::string>{"workspaces 2", "error none", "warning none", "state signedIn u1"}));
    EXPECT_EQ(session->workspaces(), annsWorkspaces);
    EXPECT_EQ(session->lastError(), std::nullopt);
}

// A failed attempt leaves the state where it was, here still restoring, and only sets the error. A
// demand for a code moves the state on but does not clear the error left by the attempt before.
TEST_F(KeloSessionTest, AFailedSignInKeepsTheStateAndACodeDemandKeepsTheOldError) {
    auth->onLogin = [](auto&, auto&) -> LoginOutcome { throw KeloError::rejected(401, "invalid_credentials"); };
    run([&](auto done) { session->signIn("ann@example.com", "wrong", done); });
    EXPECT_EQ(session->state(), SessionState::restoring());
    EXPECT_EQ(session->lastError(), KeloError::rejected(401, "invalid_credentials"));

    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mfaRequired("mfa-1"); };
    run([&](auto done) { session->signIn("ann@example.com", "pw", done); });
    EXPECT_EQ(session->state(), SessionState::mfaRequired("mfa-1"));
    EXPECT_EQ(session->lastError(), KeloError::rejected(401, "invalid_credentials"));
    EXPECT_FALSE(session->isBusy());
}

TEST_F(KeloSessionTest, AuthenticatorCode) {
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mfaRequired("mfa-1"); };
    run([&](auto done) { session->signIn("ann@example.com", "pw", done); });

    // Accepts a single code, so one handler serves both the failed and the successful attempt.
    auth->onVerifyTOTP = [](const std::string&, const std::string& code) -> KeloTokens {
        if (code != "123456") throw KeloError::rejected(401, "invalid_code");
        return {"a", "r", 1};
    };
    run([&](auto done) { session->verifyMFA("000000", done); });
    // A wrong code keeps the state and its token, so the user can try again without signing in
    // anew. The call log below shows mfa-1 sent both times.
    EXPECT_EQ(session->state(), SessionState::mfaRequired("mfa-1"));
    EXPECT_EQ(session->lastError(), KeloError::rejected(401, "invalid_code"));

    run([&](auto done) { session->verifyMFA("123456", done); });
    EXPECT_EQ(describe(session->state()), "signedIn u1");
    EXPECT_EQ(session->lastError(), std::nullopt);
    EXPECT_EQ(auth->serverCalls(),
              (std::vector<std::string>{"login ann@example.com pw", "verifyTOTP mfa-1 000000", "verifyTOTP mfa-1 123456", "me", "workspaces"}));

    // Outside the code step it does nothing at all.
    session->signOut();
    // Signing out has itself produced events and a call, which must go before the check that
    // verifyMFA adds none. Its completion callback still fires, as run() requires.
    events.clear();
    auth->clearCalls();
    run([&](auto done) { session->verifyMFA("123456", done); });
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(auth->calls().empty());
}

// An observer of the error can already read the claim redirect from the state. The demand counts
// as a server message with status 200, not as a rejection, and no profile is requested after it.
TEST_F(KeloSessionTest, AClaimDemandIsPublishedBeforeItsError) {
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mustClaim("/claim/abc", "u9"); };
    run([&](auto done) { session->signIn("ann@example.com", "pw", done); });
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "state mustClaim /claim/abc", "error 0 200 must_claim", "idle"}));
    EXPECT_EQ(session->state().claimRedirect(), "/claim/abc");
    ASSERT_TRUE(session->lastError());
    EXPECT_EQ(session->lastError()->description(), KeloError::serverMessage("must_claim"));
    EXPECT_EQ(auth->serverCalls(), std::vector<std::string>{"login ann@example.com pw"});
}

TEST_F(KeloSessionTest, CancelOnlyInItsOwnState) {
    // In the restoring state neither call may publish anything.
    session->cancelMFA();
    session->cancelClaim();
    EXPECT_TRUE(events.empty());

    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mustClaim("/claim"); };
    run([&](auto done) { session->signIn("a", "b", done); });
    // Each cancel acts on its own step only: cancelMFA leaves a claim demand standing, and further
    // down cancelClaim leaves a code demand standing.
    session->cancelMFA();
    EXPECT_EQ(session->state(), SessionState::mustClaim("/claim"));
    session->cancelClaim();
    EXPECT_EQ(session->state(), SessionState::signedOut());
    // Cancelling the claim also removes the must_claim error that came with it.
    EXPECT_EQ(session->lastError(), std::nullopt);

    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mfaRequired("t"); };
    run([&](auto done) { session->signIn("a", "b", done); });
    session->cancelClaim();
    EXPECT_EQ(session->state(), SessionState::mfaRequired("t"));
    session->cancelMFA();
    EXPECT_EQ(session->state(), SessionState::signedOut());
}

// An expiry notice matters only while a session exists or is being restored. During the code and
// claim steps it must not throw the user out of a sign-in under way.
TEST_F(KeloSessionTest, ExpiryIsIgnoredOutsideSignedInAndRestoring) {
    struct Case {
        const char* name;
        std::function<LoginOutcome()> login; // nullptr: stay as set up
        bool signsOut;
    };
    const Case cases[] = {
        {"restoring", nullptr, true},
        {"signed in", [] { return LoginOutcome::authenticated({"a", "r", 1}); }, true},
        {"code step", [] { return LoginOutcome::mfaRequired("t"); }, false},
        {"claim step", [] { return LoginOutcome::mustClaim("/c"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeAuthService>();
        fake->onMe = [] { return ann; };
        fake->onWorkspaces = [] { return annsWorkspaces; };
        // No clock is passed, since nothing in this test depends on how long a token has left.
        auto target = KeloSession::make(fake, main, notifications, [](std::function<void()> work) { work(); });
        if (c.login) {
            // Capturing by reference is fine because the case array outlives the session built in
            // this round.
            fake->onLogin = [&c](auto&, auto&) { return c.login(); };
            target->signIn("a", "b");
            main->runAll();
        }
        const SessionState before = target->state();
        const auto errorBefore = target->lastError();
        fake->clearCalls();
        // The fixture's own session listens to the same notification centre, but it calls auth and
        // not fake, so the expected call list holds only what target did.
        notifications->post("KeloSessionExpired");
        main->runAll();
        if (c.signsOut) {
            EXPECT_EQ(target->state(), SessionState::signedOut());
            EXPECT_EQ(target->lastError(), KeloError::unauthorized());
            EXPECT_TRUE(target->workspaces().empty());
            EXPECT_EQ(fake->calls(), std::vector<std::string>{"signOut"});
        } else {
            EXPECT_EQ(target->state(), before);
            EXPECT_EQ(target->lastError(), errorBefore);
            EXPECT_TRUE(fake->calls().empty());
        }
    }
    // Signed out already: nothing happens either.
    session->signOut();
    // Clears what the explicit signOut left behind, so the empty checks below speak for the
    // notification alone.
    auth->clearCalls();
    events.clear();
    notifications->post("KeloSessionExpired");
    main->runAll();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(auth->calls().empty());
}

// The notice is posted while the session is alive but handled from the main queue, after the
// session is gone. The queued work must then do nothing, and must not keep the session alive to
// sign out.
TEST_F(KeloSessionTest, AReleasedSessionIgnoresLateWork) {
    notifications->post("KeloSessionExpired");
    auto updates = session->stateUpdates();
    session.reset();
    main->runAll();
    EXPECT_TRUE(auth->calls().empty());
    // The receiver outlives the session and still delivers the state it was given.
    EXPECT_EQ(updates.next({}), SessionState::restoring());
}

TEST_F(KeloSessionTest, TheCredentialWarningFollowsTheLastSave) {
    auth->onLogin = [this](auto&, auto&) {
        // Set during the login call, as a real save would be, so the result is in place when the
        // session builds its warning after the profile load.
        auth->lastSave = CredentialSaveResult::failed(-25300);
        return LoginOutcome::authenticated({"a", "r", 1});
    };
    run([&](auto done) { session->signIn("a", "b", done); });
    EXPECT_EQ(session->credentialWarning(), keychainWarning);
    EXPECT_TRUE(session->state().isSignedIn());

    // Changing the fake's last result by hand and reloading shows that the warning is worked out
    // afresh on each load: it goes after a good save and returns after a failed one.
    auth->lastSave = CredentialSaveResult::saved();
    run([&](auto done) { session->reload(done); });
    EXPECT_EQ(session->credentialWarning(), std::nullopt);

    auth->lastSave = CredentialSaveResult::failed(-25300);
    run([&](auto done) { session->reload(done); });
    EXPECT_EQ(session->credentialWarning(), keychainWarning);
    events.clear();
    session->signOut();
    EXPECT_EQ(session->credentialWarning(), std::nullopt);
    // There is no runAll() between signOut and this check, so all four events are published before
    // signOut returns. The state comes last here too.
    EXPECT_EQ(events, (std::vector<std::string>{"workspaces 0", "error none", "warning none", "state signedOut"}));
    EXPECT_EQ(auth->lastSave, std::nullopt);
}

TEST_F(KeloSessionTest, APairKeptInAPlainFileIsToldAfterEveryProfileLoad) {
    auth->keptInFile = "/home/ann/.local/share/Tessaly/keychain/app@auth_tokens";
    // The expected text is the session's fixed warning followed directly by the path of the file.
    const std::string told = std::string(KeloSession::keptInFileWarning) + auth->keptInFile->string();
    storeTokensExpiringIn(3600);
    run([&](auto done) { session->restore(done); });
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_EQ(session->credentialWarning(), told);
    // A refused save says more than where the pair is: it is not kept at all.
    auth->lastSave = CredentialSaveResult::failed(-25300);
    run([&](auto done) { session->reload(done); });
    EXPECT_EQ(session->credentialWarning(), keychainWarning);
    session->signOut();
    // The fake still reports the file at this point, so the warning goes because nobody is signed
    // in. Signing out also resets lastSave, which lets the file warning, not the keychain one,
    // return after the next sign-in.
    EXPECT_EQ(session->credentialWarning(), std::nullopt);
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::authenticated({"a", "r", 1}); };
    run([&](auto done) { session->signIn("ann@example.com", "pw", done); });
    EXPECT_EQ(session->credentialWarning(), told);
}

TEST_F(KeloSessionTest, RefreshingTheProfile) {
    // Still in the restoring state, where there is no profile to refresh: no call is made, yet the
    // operation completes.
    run([&](auto done) { session->refreshProfile(done); });
    EXPECT_TRUE(auth->calls().empty());

    signInAsAnn();
    UserProfile renamed = ann;
    renamed.displayName = "Ann R.";
    auth->onMe = [renamed] { return renamed; };
    run([&](auto done) { session->refreshProfile(done); });
    EXPECT_EQ(session->state().profile(), renamed);
    // Only the profile is read again. Workspaces have their own refresh, whose failure below is
    // silent and keeps the list.
    EXPECT_EQ(auth->serverCalls(), std::vector<std::string>{"me"});

    auth->onWorkspaces = []() -> std::vector<Workspace> { throw KeloError::offline(); };
    run([&](auto done) { session->refreshWorkspaces(done); });
    EXPECT_EQ(session->workspaces(), annsWorkspaces);
    EXPECT_EQ(session->lastError(), std::nullopt);

    // Once signed in, a refused profile refresh ends the session fully: state, workspaces and
    // stored pair all go. Compare the reload after a sign-in further up, which leaves the pair.
    auth->onMe = []() -> UserProfile { throw KeloError::unauthorized(); };
    run([&](auto done) { session->refreshProfile(done); });
    EXPECT_EQ(session->state(), SessionState::signedOut());
    EXPECT_EQ(session->lastError(), KeloError::unauthorized());
    EXPECT_TRUE(session->workspaces().empty());
    EXPECT_EQ(auth->calls().back(), "signOut");
}

// Both operations end in the same load of profile and workspaces as a sign-in, because the new
// tokens or the new workspace can change what both requests return.
TEST_F(KeloSessionTest, SignUpAndSwitchReloadTheSession) {
    auth->onRegister = [](auto&, auto&, auto&, auto&) { return KeloTokens{"a", "r", 1}; };
    run([&](auto done) { session->signUp("e", "p", "user", "Display Name", done); });
    EXPECT_TRUE(session->state().isSignedIn());

    auth->onSwitchWorkspace = [](const std::string& id) { return SwitchedWorkspace{id, "Home", {}, {}}; };
    run([&](auto done) { session->switchWorkspace("w1", done); });
    EXPECT_EQ(auth->serverCalls(),
              (std::vector<std::string>{"register e p user Display Name", "me", "workspaces", "switchWorkspace w1", "me", "workspaces"}));

    // A refused switch stops before the reload and leaves the user signed in, with the server's
    // rejection as the error and the busy flag lowered.
    auth->onSwitchWorkspace = [](const std::string&) -> SwitchedWorkspace { throw KeloError::rejected(403, "forbidden"); };
    run([&](auto done) { session->switchWorkspace("w9", done); });
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_EQ(session->lastError(), KeloError::rejected(403, "forbidden"));
    EXPECT_FALSE(session->isBusy());
}

// Without a team id there is no current workspace even though the list has two entries. The
// session does not fall back on the first one.
TEST_F(KeloSessionTest, CurrentWorkspaceNeedsATeamId) {
    UserProfile teamless = ann;
    teamless.teamId.reset();
    auth->onMe = [teamless] { return teamless; };
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::authenticated({"a", "r", 1}); };
    run([&](auto done) { session->signIn("a", "b", done); });
    EXPECT_EQ(session->workspaces().size(), 2u);
    EXPECT_EQ(session->currentWorkspace(), std::nullopt);
}

TEST_F(KeloSessionTest, TwoObserversSeeEveryStateInOrder) {
    auto first = session->stateUpdates();
    // Wrapped in an optional so that this receiver can be dropped halfway through the test while
    // the other stays.
    std::optional<Support::Channel<SessionState>::Receiver> second = session->stateUpdates();
    auth->onLogin = [](auto&, auto&) { return LoginOutcome::mfaRequired("t"); };
    run([&](auto done) { session->signIn("a", "b", done); });
    session->cancelMFA();

    // Both receivers get the full sequence, so reading from one takes nothing away from the other.
    // States published before anyone reads are kept in order.
    for (auto* updates : {&first, &*second}) {
        EXPECT_EQ(updates->next({}), SessionState::restoring());
        EXPECT_EQ(updates->next({}), SessionState::mfaRequired("t"));
        EXPECT_EQ(updates->next({}), SessionState::signedOut());
    }
    second.reset();
    main->runAll();
    // The session is signed out already, yet the state is published again: equal states are not
    // merged. The remaining receiver gets it although the other has been dropped.
    session->signOut();
    EXPECT_EQ(first.next({}), SessionState::signedOut());
}

// Uses the default way of running background work, which the other tests replace with an inline
// call.
TEST(KeloSessionThreadTest, AuthCallsRunOffTheMainThread) {
    auto auth = std::make_shared<FakeAuthService>();
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the login handler writes it on another thread while the test reads it here.
    std::atomic<bool> offMain{false};
    auth->onLogin = [&](auto&, auto&) {
        offMain = std::this_thread::get_id() != mainThread;
        return LoginOutcome::mfaRequired("t");
    };
    auto main = std::make_shared<Support::ManualExecutor>();
    auto session = KeloSession::make(auth, main, std::make_shared<Support::NotificationCenter>());
    bool done = false;
    session->signIn("a", "b", [&] { done = true; });
    // Busy is raised inside signIn itself, before the result can come back through the main queue,
    // so a user interface can react at once.
    EXPECT_TRUE(session->isBusy());
    // The result arrives at an unknown moment, so the queue is drained again and again until the
    // callback has run. Since this thread does the draining, done can be a plain bool.
    EXPECT_TRUE(SupportTest::eventually([&] {
        main->runAll();
        return done;
    }));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(session->state(), SessionState::mfaRequired("t"));
}

// Runs the session over the real back end and token store against a fake server, to check the
// parts the scripted service replaces: renewal, the token sent with later requests, and the expiry
// notice.
TEST(KeloSessionLiveTest, RestoresOverTheLiveBackEndAndSignsOutWhenTheRefreshIsRefused) {
    using KeloAPIKitTest::FakeAnswer;
    KeloAPIKitTest::PlatformFixture platform;
    auto backend = std::make_shared<LiveBackend>(platform.environment(), platform.transport, nullptr, platform.store,
                                                 platform.notifications);
    auto main = std::make_shared<Support::ManualExecutor>();
    auto session = KeloSession::make(
        backend, main, platform.notifications, [](std::function<void()> work) { work(); },
        [] { return system_clock::time_point(seconds(nowSeconds)); });
    EXPECT_EQ(session->backend(), backend);

    // Launch with a pair 60 s from expiry: renewed first, then the profile with the new token.
    platform.storeIssued(KeloTokens{"old-access", "old-refresh", nowSeconds + 60});
    platform.refreshGives("new-access", "new-refresh");
    // Accepting only the new token proves that the renewed pair is the one used; a request with
    // old-access would fail the restore.
    platform.acceptOnly("/api/me", "new-access", R"({"user_id":"u1","email":"ann@example.com","team_id":"w2"})");
    platform.acceptOnly("/api/me/workspaces", "new-access", R"({"workspaces":[{"id":"w2","name":"Studio"}]})");
    session->restore();
    main->runAll();
    EXPECT_EQ(describe(session->state()), "signedIn u1");
    EXPECT_EQ(session->currentWorkspace()->name, "Studio");
    EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(session->credentialWarning(), std::nullopt);

    // The platform now refuses the token and then the refresh token: the client clears the pair
    // and announces the expiry, on which the session signs out.
    platform.server.answer("POST", "/api/auth/refresh", FakeAnswer::error(401, "invalid_refresh_token"));
    platform.acceptOnly("/api/me", "never");
    session->refreshProfile();
    main->runAll();
    EXPECT_EQ(session->state(), SessionState::signedOut());
    EXPECT_EQ(session->lastError(), KeloError::unauthorized());
    EXPECT_TRUE(session->workspaces().empty());
    EXPECT_EQ(platform.store->load(), std::nullopt);
    // One refused refresh is announced once, even though the session also signs out in response.
    EXPECT_EQ(platform.expiries, 1);
}

TEST(KeloSessionLiveTest, APairOfAnotherServerIsNeitherSentNorClearedAtLaunch) {
    // Signed in at home with a pair about to expire; this launch names another server.
    KeloAPIKitTest::PlatformFixture home;
    // The pair carries the server that issued it, which is what lets the back end below tell that
    // it belongs elsewhere.
    const KeloTokens pair = home.issued(KeloTokens{"old-access", "old-refresh", nowSeconds + 60});
    home.store->save(pair);
    KeloAPIKitTest::FakePlatformServer other;
    // Combines the other server's address with the home store and transport, as when one
    // installation is started against a different server.
    auto backend = std::make_shared<LiveBackend>(
        KeloEnvironment{*URL::parse(other.baseURL()), *URL::parse("https://web.example.test")}, home.transport, nullptr,
        home.store, home.notifications);
    auto main = std::make_shared<Support::ManualExecutor>();
    auto session = KeloSession::make(
        backend, main, home.notifications, [](std::function<void()> work) { work(); },
        [] { return system_clock::time_point(seconds(nowSeconds)); });
    session->restore();
    main->runAll();
    EXPECT_EQ(session->state(), SessionState::signedOut());
    // A foreign pair counts as nothing stored, so the launch ends signed out without an error,
    // unlike a refused refresh.
    EXPECT_EQ(session->lastError(), std::nullopt);
    EXPECT_TRUE(other.requests().empty()) << "neither the refresh token nor the access token went there";
    // The pair must survive untouched, so that a later launch against the home server can still
    // use it.
    EXPECT_EQ(home.store->load(), pair);
    EXPECT_EQ(home.expiries, 0);
}

} // namespace KeloSessionTests
} // namespace KeloAPIKit
