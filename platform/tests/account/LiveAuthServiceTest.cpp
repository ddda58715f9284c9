/*
 * Runs LiveAuthService against the fake server of PlatformFixture and checks what is sent, what is
 * stored and which error comes back. Answers are registered by method and path before a call; the
 * server's request log, the stored pair, the last save result and the expiry count are read after
 * it. The last two tests build their own chain of secret store, credential store, HTTP client,
 * service and session, because they need a keyring that misbehaves. There, work queued on a
 * ManualExecutor has to be run by hand before the session's signed-in state is read.
 */
#include "platform/account/KeloSession.hpp"
#include "platform/account/LiveAuthService.hpp"
#include "platform/foundation/FallbackSecretItemStore.hpp"
#include "platform/foundation/KeychainCredentialStore.hpp"
#include "platform/testing/FakeSecretItemStore.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "support/concurrency/ManualExecutor.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace KeloAPIKit {
namespace LiveAuthServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::PlatformFixture;
using Names = std::vector<std::string>;

// The two pairs differ in all three members, so a test that finds the wrong one stored, sent or
// returned cannot pass by chance.
const KeloTokens storedPair{"stored-access", "stored-refresh", 1700000000};
const KeloTokens newPair{"new-access", "new-refresh", 1900000000};
// The same three values as newPair, in the server's spelling. Change both together: tests answer
// with this text and then compare the decoded result with newPair.
const std::string newPairJSON = R"({"access_token":"new-access","refresh_token":"new-refresh","expires_at":1900000000})";
// The header lists are compared whole and in order with the names the server recorded, so a
// surplus header fails a row just as a missing one does. Keep them lower case and sorted.
const Names publicWithBody{"accept", "content-length", "content-type", "host"};
// A POST without a body still announces its length, but must not claim a content type.
const Names publicWithoutBody{"accept", "content-length", "host"};
const Names authorisedGet{"accept", "authorization", "host"};
const Names authorisedWithBody{"accept", "authorization", "content-length", "content-type", "host"};
const Names authorisedWithoutBody{"accept", "authorization", "content-length", "host"};

// The user handle, fourth here, is empty on purpose: the "passkey sign-in" row expects it to be
// sent as "userHandle":"" and not left out. The positions differ from the order of the JSON
// members, where clientDataJSON comes second.
const PasskeyAssertionPayload assertion{"Y3JlZA", "YXV0aA", "c2ln", "", "Y2xpZW50"};
const PasskeyAttestationPayload attestation{"Y3JlZA", "YXR0", "Y2xpZW50"};

// One row of the route table: the call to make, the answer it gets, and the request the server
// must have seen.
struct Route {
    const char* name;
    std::function<void(AuthService&)> call;
    const char* method;
    // The request target as sent, including the query and percent-escapes; the test cuts the query
    // off before it registers the answer.
    const char* target;
    FakeAnswer answer;
    Names headers;
    std::optional<std::string> body; ///< as JSON; nullopt: no body at all
};

// Checks the exact request behind each row. The rows run one after the other on one service and
// one server, so what a call leaves behind has to be undone or counted out before the next.
TEST(LiveAuthServiceTest, EveryRouteMethodHeaderSetAndBody) {
    PlatformFixture platform;
    // The authorised routes need a stored access token. It also gives the public rows their force:
    // a token is at hand there, and the header lists show that it is not sent.
    platform.storeIssued(storedPair);
    LiveAuthService auth(platform.client);
    const auto ok = [](std::string body) { return FakeAnswer::json(200, std::move(body)); };
    const std::string challenge = R"({"publicKey":{"challenge":"Y2g"}})";
    // Some rows pin how arguments are changed on the way. "ann lee" becomes ann%20lee in the query
    // and "team/1" becomes team%2F1, so the slash cannot split the path. Registration trims only
    // the display name, including the wide space U+3000, and keeps the two inner spaces of "Ann
    // Lee"; email, password and username keep their outer spaces. A display name of nothing but
    // white space drops the member altogether, as does an empty passkey nickname.
    const Route routes[] = {
        {"login", [](AuthService& a) { a.login("ann@example.com", "p\u00e4ss word"); }, "POST", "/api/auth/login-simple",
         ok(R"({"mfa_required":true,"mfa_token":"m"})"), publicWithBody, R"({"email":"ann@example.com","password":"p\u00e4ss word"})"},
        {"register", [](AuthService& a) { a.registerAccount(" ann@example.com", " pw ", " ann ", "\n Ann  Lee\u3000\t"); }, "POST",
         "/api/auth/register-simple", ok(newPairJSON), publicWithBody,
         R"({"email":" ann@example.com","password":" pw ","username":" ann ","accept_terms":true,"surface":"macos","display_name":"Ann  Lee"})"},
        {"register, blank name", [](AuthService& a) { a.registerAccount("e", "p", "u", " \n\t\r "); }, "POST",
         "/api/auth/register-simple", ok(newPairJSON), publicWithBody,
         R"({"email":"e","password":"p","username":"u","accept_terms":true,"surface":"macos"})"},
        {"code", [](AuthService& a) { a.verifyTOTP("m", "012345"); }, "POST", "/api/auth/totp/verify", ok(newPairJSON),
         publicWithBody, R"({"mfa_token":"m","code":"012345"})"},
        {"reset", [](AuthService& a) { a.requestPasswordReset("ann@example.com"); }, "POST", "/api/auth/reset-request",
         ok(R"({"sent":false})"), publicWithBody, R"({"email":"ann@example.com"})"},
        {"username", [](AuthService& a) { EXPECT_EQ(a.checkUsername("ann lee").reason, "taken"); }, "GET",
         "/api/auth/username-available?username=ann%20lee", ok(R"({"available":false,"reason":"taken"})"),
         Names{"accept", "host"}, std::nullopt},
        {"me", [](AuthService& a) { EXPECT_EQ(a.me().userId, "u1"); }, "GET", "/api/me", ok(R"({"user_id":"u1","email":"e"})"),
         authorisedGet, std::nullopt},
        {"workspaces", [](AuthService& a) { EXPECT_EQ(a.workspaces().at(0).id, "w1"); }, "GET", "/api/me/workspaces",
         ok(R"({"workspaces":[{"id":"w1","name":"Home"}]})"), authorisedGet, std::nullopt},
        {"switch", [](AuthService& a) { EXPECT_EQ(a.switchWorkspace("w 2").name, "Studio"); }, "POST", "/api/me/workspace",
         ok(R"({"id":"w 2","name":"Studio"})"), authorisedWithBody, R"({"id":"w 2"})"},
        {"rename", [](AuthService& a) { a.renameWorkspace("team/1", "Mix room"); }, "PATCH", "/api/workspaces/team%2F1",
         FakeAnswer{.status = 204}, authorisedWithBody, R"({"name":"Mix room"})"},
        {"passkey sign-in options", [](AuthService& a) { EXPECT_EQ(a.startPasskeyLogin().challenge, "Y2g"); }, "POST",
         "/api/auth/passkey/login/start", ok(challenge), publicWithoutBody, std::nullopt},
        {"passkey sign-in", [](AuthService& a) { a.finishPasskeyLogin(assertion); }, "POST", "/api/auth/passkey/login/finish",
         ok(newPairJSON), publicWithBody,
         R"({"id":"Y3JlZA","rawId":"Y3JlZA","type":"public-key","extensions":{},"response":{"authenticatorData":"YXV0aA","clientDataJSON":"Y2xpZW50","signature":"c2ln","userHandle":""}})"},
        {"passkey options", [](AuthService& a) { EXPECT_EQ(a.startPasskeyRegistration().userName, "ann"); }, "POST",
         "/api/auth/passkey/register/start", ok(R"({"challenge":"c","rp":{},"user":{"id":"u","name":"ann"}})"),
         authorisedWithoutBody, std::nullopt},
        {"passkey named", [](AuthService& a) { a.finishPasskeyRegistration(attestation, "Laptop"); }, "POST",
         "/api/auth/passkey/register/finish", ok(""), authorisedWithBody,
         R"({"credential":{"id":"Y3JlZA","rawId":"Y3JlZA","type":"public-key","extensions":{},"response":{"attestationObject":"YXR0","clientDataJSON":"Y2xpZW50"}},"nickname":"Laptop"})"},
        {"passkey unnamed", [](AuthService& a) { a.finishPasskeyRegistration(attestation, ""); }, "POST",
         "/api/auth/passkey/register/finish", ok("{}"), authorisedWithBody,
         R"({"credential":{"id":"Y3JlZA","rawId":"Y3JlZA","type":"public-key","extensions":{},"response":{"attestationObject":"YXR0","clientDataJSON":"Y2xpZW50"}}})"},
        {"enrolment", [](AuthService& a) { EXPECT_EQ(a.startTOTPEnrollment().secretBase32, "JBSWY3DP"); }, "POST",
         "/api/auth/totp/enroll/start", ok(R"({"secret_base32":"JBSWY3DP","otpauth_url":"otpauth://totp/x"})"),
         authorisedWithoutBody, std::nullopt},
        {"enrolment code", [](AuthService& a) { a.verifyTOTPEnrollment("123456"); }, "POST", "/api/auth/totp/enroll/verify",
         FakeAnswer{.status = 204}, authorisedWithBody, R"({"code":"123456"})"},
        {"consent", [](AuthService& a) { EXPECT_TRUE(a.consentStatus().needsReconsent); }, "GET", "/api/account/consent",
         ok(R"({"needs_reconsent":true})"), authorisedGet, std::nullopt},
        {"accept", [](AuthService& a) { a.acceptConsent(); }, "POST", "/api/account/consent/accept", ok("{}"),
         authorisedWithoutBody, std::nullopt},
        {"decline", [](AuthService& a) { a.declineConsent(); }, "POST", "/api/account/consent/decline", FakeAnswer{.status = 204},
         authorisedWithoutBody, std::nullopt},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Answers are registered without the query, so
        // "/api/auth/username-available?username=ann%20lee" is cut at the question mark. Without
        // one, find gives npos and substr returns the whole target.
        const std::string path = std::string(route.target).substr(0, std::string(route.target).find('?'));
        platform.server.answer(route.method, path, route.answer);
        // The request log grows over the whole table, so a row is judged by the increase and not
        // by the total.
        const std::size_t before = platform.server.requests().size();
        route.call(auth);
        // The saving calls stored a new pair; put the old one back for the rows that follow.
        platform.storeIssued(storedPair);
        const auto log = platform.server.requests();
        // Exactly one request per call: neither a refresh nor a retry may slip in. The test stops
        // here on a mismatch, since log.back() could then belong to another call.
        ASSERT_EQ(log.size(), before + 1);
        const auto& request = log.back();
        EXPECT_EQ(request.method, route.method);
        EXPECT_EQ(request.target, route.target);
        EXPECT_EQ(request.headerNames(), route.headers);
        EXPECT_EQ(request.header("Accept"), "application/json");
        if (route.body) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            EXPECT_EQ(JSONValue::parse(request.body), JSONValue::parse(*route.body)) << request.body;
        } else {
            EXPECT_EQ(request.body, "");
        }
        // Whether the header should be there was settled by the list of names above; this only
        // checks its value where it is present.
        if (request.header("Authorization")) {
            EXPECT_EQ(request.header("Authorization"), "Bearer stored-access");
        }
    }
}

// Takes one service through four answers to the same route: a code demand, a claim demand, a full
// pair and a broken pair. Only the full pair may reach the store.
TEST(LiveAuthServiceTest, SignInStoresOnlyAnAuthenticatedPair) {
    PlatformFixture platform;
    LiveAuthService auth(platform.client);
    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, R"({"mfa_required":true,"mfa_token":"m"})"));
    EXPECT_EQ(auth.login("a", "b"), LoginOutcome::mfaRequired("m"));
    EXPECT_FALSE(auth.hasStoredSession());
    // No value means that no save was attempted, which is different from a save that failed.
    EXPECT_EQ(auth.lastCredentialSave(), std::nullopt);

    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, R"({"must_claim":true})"));
    // The answer names no redirect, so the outcome carries the default "/claim".
    EXPECT_EQ(auth.login("a", "b"), LoginOutcome::mustClaim("/claim"));
    EXPECT_FALSE(auth.hasStoredSession());

    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, newPairJSON));
    EXPECT_EQ(auth.login("a", "b"), LoginOutcome::authenticated(newPair));
    EXPECT_EQ(auth.storedTokens(), platform.issued(newPair));
    EXPECT_EQ(auth.lastCredentialSave(), CredentialSaveResult::saved());

    // Clears the pair and the save result of the successful sign-in. Without this step the two
    // checks at the end would see those leftovers and could not tell whether the broken answer was
    // stored.
    auth.signOut();
    // An access token alone is not a pair: decoding throws on the absent refresh_token before
    // anything is saved.
    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, R"({"access_token":"a"})"));
    SupportTest::expectThrowsExactly<KeloError>([&] { return auth.login("a", "b"); }, KeloError::Kind::decoding,
                                                "Could not read the server's answer: missing refresh_token");
    EXPECT_FALSE(auth.hasStoredSession());
    EXPECT_EQ(auth.lastCredentialSave(), std::nullopt);
}

// A 401 on sign-in means wrong credentials, not an expired access token, so it must reach the
// caller with the server's code and leave the pair already stored alone.
TEST(LiveAuthServiceTest, ARefusedSignInIsThrownAndNeverRefreshed) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    // A refresh would succeed if it were tried. The count of zero below therefore shows that none
    // was attempted, not that one failed.
    platform.refreshGives("x", "y");
    LiveAuthService auth(platform.client);
    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::error(401, "invalid_credentials"));
    try {
        auth.login("a", "wrong");
        ADD_FAILURE() << "signed in";
    } catch (const KeloError& error) {
        EXPECT_EQ(error, KeloError::rejected(401, "invalid_credentials"));
    }
    EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 0u);
    EXPECT_EQ(auth.storedTokens(), platform.issued(storedPair));
    EXPECT_EQ(platform.expiries, 0);
}

// The reset call returns nothing, yet its answer is still checked for shape.
TEST(LiveAuthServiceTest, PasswordResetNeedsAJSONObject) {
    PlatformFixture platform;
    LiveAuthService auth(platform.client);
    // Accepted answers: the value of "sent" has no influence, it may be null or absent, and
    // unknown members such as "queued" are ignored.
    for (const char* body : {"{}", R"({"sent":true})", R"({"sent":false})", R"({"sent":null,"queued":1})"}) {
        SCOPED_TRACE(body);
        platform.server.answer("POST", "/api/auth/reset-request", FakeAnswer::json(200, body));
        EXPECT_NO_THROW(auth.requestPasswordReset("a@b"));
    }
    // Refused answers: an empty body, JSON that is not an object, and an object whose "sent" is
    // neither a boolean nor null. They arrive with status 200, so the error is one of decoding and
    // not a rejection.
    for (const char* body : {"", "[]", "true", R"({"sent":"yes"})"}) {
        SCOPED_TRACE(body);
        platform.server.answer("POST", "/api/auth/reset-request", FakeAnswer::json(200, body));
        try {
            auth.requestPasswordReset("a@b");
            ADD_FAILURE() << "passed";
        } catch (const KeloError& error) {
            EXPECT_EQ(error.kind(), KeloError::Kind::decoding);
        }
    }
}

// Follows the explicit refresh through no pair, a successful exchange and two refusals, in that
// order; the later steps rely on the pair the earlier ones stored.
TEST(LiveAuthServiceTest, RefreshGoesStraightToTheExchange) {
    PlatformFixture platform;
    LiveAuthService auth(platform.client);
    platform.refreshGives("new-access", "new-refresh");
    // Without a stored pair there is no refresh token to send, so the call fails as unauthorized
    // before any request, even though the server would have answered.
    SupportTest::expectThrowsExactly<KeloError>([&] { return auth.refresh(); }, KeloError::Kind::unauthorized,
                                                KeloError::unauthorized().description());
    EXPECT_TRUE(platform.server.requests().empty());

    platform.storeIssued(storedPair);
    EXPECT_EQ(auth.refresh(), newPair);
    const auto sent = platform.server.requests("POST", "/api/auth/refresh");
    ASSERT_EQ(sent.size(), 1u);
    // The refresh token travels in the body and is the only member there. The access token, which
    // may have expired, is not sent along.
    EXPECT_EQ(JSONValue::parse(sent[0].body), JSONValue::object({{"refresh_token", "stored-refresh"}}));
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(auth.storedTokens(), platform.issued(newPair));
    EXPECT_EQ(auth.lastCredentialSave(), CredentialSaveResult::saved());

    // A refusal is the caller's to handle: the pair stays and no expiry is announced.
    const std::pair<FakeAnswer, KeloError> refusals[] = {
        {FakeAnswer::error(401, "invalid_refresh_token"), KeloError::unauthorized()},
        {FakeAnswer::error(400, "invalid_refresh_token"), KeloError::rejected(400, "invalid_refresh_token")},
    };
    // The successful exchange above left newPair in the store, so that is the pair which has to
    // survive both refusals.
    for (const auto& [answer, expected] : refusals) {
        SCOPED_TRACE(expected.description());
        platform.server.answer("POST", "/api/auth/refresh", answer);
        try {
            auth.refresh();
            ADD_FAILURE() << "refreshed";
        } catch (const KeloError& error) {
            EXPECT_EQ(error, expected);
        }
        EXPECT_EQ(auth.storedTokens(), platform.issued(newPair));
        EXPECT_EQ(platform.expiries, 0);
    }
}

// Two refreshes overlap here: one through the client on a second thread and one through the
// service on the test's own thread. Each must send its own request.
TEST(LiveAuthServiceTest, RefreshDoesNotJoinARefreshUnderWayInTheGate) {
    PlatformFixture platform;
    platform.storeIssued(storedPair);
    LiveAuthService auth(platform.client);
    // Neither exchange is answered before both have arrived: had the explicit refresh joined the
    // gate's, only one would ever come and the first would wait out the deadline.
    platform.server.on("POST", "/api/auth/refresh", [&platform](const KeloAPIKitTest::RecordedRequest&) {
        // The handler for the first request holds its answer back until the second is recorded, so
        // the fake server has to serve the two at the same time. The deadline keeps a failing test
        // from hanging for ever.
        platform.server.waitForCount("POST", "/api/auth/refresh", 2, std::chrono::seconds(30));
        return FakeAnswer::json(200, newPairJSON);
    });
    // Written by the second thread and read only after join, which is what makes the unguarded
    // access correct.
    std::optional<std::string> viaGate;
    std::thread gate([&] { viaGate = platform.client->refreshAccessToken(); });
    // Waits until the client's request has arrived before the explicit refresh starts; otherwise
    // the service might go first and the overlap under test would not be the intended one.
    EXPECT_TRUE(platform.server.waitForCount("POST", "/api/auth/refresh", 1, std::chrono::seconds(30)));
    EXPECT_EQ(auth.refresh(), newPair);
    gate.join();
    EXPECT_EQ(viaGate, "new-access");
    const auto sent = platform.server.requests("POST", "/api/auth/refresh");
    ASSERT_EQ(sent.size(), 2u);
    // Both carry the old refresh token, because no answer had been given, and so no new pair
    // stored, when the second request was sent.
    for (const auto& request : sent)
        EXPECT_EQ(JSONValue::parse(request.body), JSONValue::object({{"refresh_token", "stored-refresh"}}));
}

// Fills the three things sign-out has to clear, which are the pair, the save result and a cookie,
// and then checks that they are gone without the server being told.
TEST(LiveAuthServiceTest, SignOutForgetsEverythingLocally) {
    PlatformFixture platform;
    LiveAuthService auth(platform.client);
    // The sign-in answer also sets a cookie, so the jar has something to lose.
    platform.server.answer("POST", "/api/auth/login-simple",
                           FakeAnswer{.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "kelo_session=abc; Path=/"}},
                                      .body = newPairJSON});
    auth.login("a", "b");
    // A hard stop, since the jar is dereferenced from here on.
    ASSERT_TRUE(auth.cookieJar());
    EXPECT_EQ(auth.cookieJar()->cookies().size(), 1u);
    platform.server.answer("POST", "/api/me/workspace", FakeAnswer::json(200, R"({"id":"w","name":"n"})"));
    auth.switchWorkspace("w");
    // Switching the workspace is an authorised call that brings no tokens, so the pair from the
    // sign-in must still be there.
    EXPECT_EQ(auth.storedTokens(), platform.issued(newPair));

    const std::size_t requests = platform.server.requests().size();
    auth.signOut();
    // Sign-out works without a connection: the request count is the same before and after.
    EXPECT_EQ(platform.server.requests().size(), requests);
    EXPECT_FALSE(auth.hasStoredSession());
    EXPECT_EQ(auth.storedTokens(), std::nullopt);
    EXPECT_EQ(auth.lastCredentialSave(), std::nullopt);
    EXPECT_TRUE(auth.cookieJar()->cookies().empty());
}

// A save that fails must not undo the sign-in. The user stays signed in for this run and is warned
// that the session will not last.
TEST(LiveAuthServiceTest, AKeyringThatLosesThePairBecomesTheSessionsWarning) {
    PlatformFixture platform;
    auto items = std::make_shared<KeloAPIKitTest::FakeSecretItemStore>();
    // Reading gives this text back instead of the pair that was written, so the save is reported
    // as failed although the write itself raised nothing in the test.
    items->readBack = "something else";
    auto store = std::make_shared<KeychainCredentialStore>("tessaly.test", "auth_tokens", std::nullopt, items);
    // A client of its own, so that it uses the store above, but with the fixture's transport and
    // notifications, so the fake server still answers it.
    auto client = std::make_shared<KeloHTTPClient>(platform.environment(), platform.transport, nullptr, store,
                                                   platform.notifications);
    auto auth = std::make_shared<LiveAuthService>(client);
    platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, newPairJSON));
    platform.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"user_id":"u1","email":"ann@example.com"})"));
    platform.server.answer("GET", "/api/me/workspaces", FakeAnswer::json(200, R"({"workspaces":[]})"));

    auto main = std::make_shared<Support::ManualExecutor>();
    // Background work runs at once on the calling thread. What the session queues on main waits
    // for runAll, so the outcome of signIn may be read only after that.
    auto session = KeloSession::make(auth, main, platform.notifications, [](std::function<void()> work) { work(); });
    session->signIn("ann@example.com", "pw");
    main->runAll();
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_EQ(auth->lastCredentialSave(), CredentialSaveResult::failed(-25300));
    EXPECT_EQ(session->credentialWarning(),
              "Couldn't save your session to the keychain \u2014 you'll be asked to sign in again. (OSStatus -25300)");
}

// A keyring that cannot be reached at sign-out keeps the pair an earlier sign-in left there; the
// next launch that reaches it must not sign in with that pair's refresh token.
TEST(LiveAuthServiceTest, ASignOutTheKeyringMissedIsFinishedByTheNextLaunchThatReachesIt) {
    using KeloAPIKitTest::FakeSecretItemStore;
    // One history of the keyring over the first launch, and whether sign-out has to warn about it.
    struct Case {
        const char* name;
        bool keyringAtStart; ///< the first launch reached the keyring
        bool lockedAtStart;  ///< else: a keyring answered, locked
        bool lockedLater;    ///< the keyring locked itself before the sign-out
        // Whether sign-out shows the warning that the keyring was not cleared.
        bool toldSo;
    };
    // A warning is due when a keyring is known to exist but was locked, at launch or by the time
    // of the sign-out. If none answered at all there is no warning, yet the next launch must still
    // remove the old pair.
    const Case cases[] = {
        {"locked at launch", false, true, false, true},
        {"locked after the sign-in", true, false, true, true},
        {"unlocked throughout", true, false, false, false},
        {"no keyring answered at all", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture platform;
        SupportTest::ScratchFolder data;
        // The folder and the keyring outlive the first launch. They carry over what the second one
        // needs to know: that a sign-out happened which the keyring may have missed.
        auto files = std::make_shared<FileSecretItemStore>(data.path() / "keychain");
        auto keyring = std::make_shared<FakeSecretItemStore>();
        // A sign-in of an earlier launch left its pair in the keyring.
        keyring->items[{"tessaly.test", "auth_tokens"}] = platform.issued(KeloTokens{"old-access", "old-refresh", 1900000000}).encoded();
        platform.server.answer("POST", "/api/auth/login-simple", FakeAnswer::json(200, newPairJSON));
        platform.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"user_id":"u1","email":"ann@example.com"})"));
        platform.server.answer("GET", "/api/me/workspaces", FakeAnswer::json(200, R"({"workspaces":[]})"));
        // Builds store, client, service and session afresh, as a new process would, so nothing
        // held in memory can pass from one launch to the next. The caller gets the executor too
        // and has to run it.
        const auto launch = [&](std::shared_ptr<SecretItemStore> items) {
            auto store = std::make_shared<KeychainCredentialStore>("tessaly.test", "auth_tokens", std::nullopt, items);
            auto client = std::make_shared<KeloHTTPClient>(platform.environment(), platform.transport, nullptr, store,
                                                           platform.notifications);
            auto main = std::make_shared<Support::ManualExecutor>();
            auto session = KeloSession::make(std::make_shared<LiveAuthService>(client), main, platform.notifications,
                                             [](std::function<void()> work) { work(); });
            return std::pair(session, main);
        };

        // With "locked at launch" this passes no keyring and the locked flag set; with "no keyring
        // answered at all" it passes no keyring and the flag unset.
        auto [session, main] = launch(std::make_shared<FallbackSecretItemStore>(c.keyringAtStart ? keyring : nullptr,
                                                                                files, c.lockedAtStart));
        session->signIn("ann@example.com", "pw");
        main->runAll();
        ASSERT_TRUE(session->state().isSignedIn());
        // Locked only after the sign-in has finished, so in "locked after the sign-in" it is the
        // sign-out alone that meets a locked keyring.
        keyring->locked = c.lockedLater;
        session->signOut();
        EXPECT_EQ(session->state(), SessionState::signedOut());
        EXPECT_EQ(session->credentialWarning(), c.toldSo ? std::optional<std::string>(KeloSession::keyringNotClearedWarning)
                                                         : std::nullopt);
        // This launch must no longer see a pair, even where the keyring still holds one that could
        // not be removed.
        EXPECT_EQ(session->auth()->storedTokens(), std::nullopt);

        // The next launch finds the keyring unlocked.
        keyring->locked = false;
        auto [next, nextMain] = launch(std::make_shared<FallbackSecretItemStore>(keyring, files));
        // Restoring is where a leftover pair would do harm: its refresh token could sign the user
        // in again. The state must stay signed out, and the request counts below show that the
        // pair was not tried.
        next->restore();
        nextMain->runAll();
        EXPECT_EQ(next->state(), SessionState::signedOut());
        EXPECT_TRUE(keyring->items.empty()) << "the keyring's pair is gone, unread";
        const auto folder = data.path() / "keychain";
        // The folder may never have been created, which counts as empty. That is tested first
        // because is_empty throws on a path that does not exist.
        EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) << "and so is the mark";
        EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 0u);
        EXPECT_EQ(platform.server.count("GET", "/api/me"), 1u) << "only the first sign-in's";
    }
}

} // namespace LiveAuthServiceTests
} // namespace KeloAPIKit
