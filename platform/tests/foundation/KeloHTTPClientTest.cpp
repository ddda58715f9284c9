/*
 * Checks the client's ordinary calls: the exact bytes sent, how answers turn into values or
 * errors, and above all how a refused access token is refreshed. A typical test stores an old
 * pair, lets the fake server accept just the new token, makes a call and counts the requests that
 * arrived. The path under test is refusal, a second look at the credential store, a refresh if the
 * pair is unchanged, and one repeat. Store and server are shared between threads in some tests, so
 * several of them hold back an answer or swap the pair at a chosen moment to force an order. The
 * last tests tie each pair to the origin that issued it.
 */
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "platform/testing/ScriptedTransport.hpp"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace KeloAPIKit {
namespace KeloHTTPClientTests {

using namespace std::chrono_literals;
using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RecordedRequest;

// An upper bound on a wait, not a delay: the wait ends as soon as its condition holds, and the
// bound keeps a broken gate from hanging the run.
constexpr auto eventually = 60s;

// The smallest type that can be both decoded and encoded. Its flag starts as false, so a result
// equal to Probe{true} proves that the answer's body was read.
struct Probe {
    bool ok = false;
    static constexpr auto fields() { return std::tuple{Support::Field{"ok", &Probe::ok}}; }
    bool operator==(const Probe&) const = default;
};

// Neither pair has an origin. Tests pass them through the fixture or saveTokens to bind them to a
// server, and the tests on origins use them bare on purpose.
const KeloTokens oldPair{"old-access", "old-refresh", 1700000000};
const KeloTokens newPair{"new-access", "new-refresh", 1900000000};

using Names = std::vector<std::string>;

TEST(KeloHTTPClientTest, WritesExactlyTheHeadersOfEachKindOfCall) {
    PlatformFixture platform;
    platform.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"ok":true})"));
    platform.server.answer("POST", "/api/docs", FakeAnswer::json(200, R"({"ok":true})"));
    platform.server.answer("POST", "/api/auth/login", FakeAnswer::json(200, "{}"));
    KeloHTTPClient& client = *platform.client;

    // This call has to precede storeIssued, as it supplies the row without a pair. The six calls
    // run in the order of the rows below, which are matched to the log by index.
    client.get<Probe>("/api/me");
    platform.storeIssued(oldPair);
    client.get<Probe>("/api/me");
    client.send<Probe>("POST", "/api/docs", {}, JSONValue::object({{"title", "Mix"}}), true, true);
    client.send<Probe>("POST", "/api/docs", {}, std::nullopt, true, true);
    // The final false marks the call as public: no Authorization goes out although a pair is
    // stored by now.
    client.sendNoContent("POST", "/api/auth/login", {}, JSONValue::object({{"email", "a@b.c"}}), false);
    client.sendEncodable<Probe>("POST", "/api/docs", {}, Probe{true}, true, true);

    struct Row {
        const char* name;
        Names headers;
        std::optional<std::string> authorization;
        std::string body;
    };
    // A POST without a body still has a Content-Length but no Content-Type, while the GETs have
    // neither. Header names are compared as whole lists, so an added header fails its row.
    const Row rows[] = {
        {"typed GET without a pair", {"accept", "host"}, std::nullopt, ""},
        {"typed GET with a pair", {"accept", "authorization", "host"}, "Bearer old-access", ""},
        {"JSON body", {"accept", "authorization", "content-length", "content-type", "host"}, "Bearer old-access",
         R"({"title":"Mix"})"},
        {"no body: no Content-Type", {"accept", "authorization", "content-length", "host"}, "Bearer old-access", ""},
        {"public call", {"accept", "content-length", "content-type", "host"}, std::nullopt, R"({"email":"a@b.c"})"},
        {"encodable", {"accept", "authorization", "content-length", "content-type", "host"}, "Bearer old-access",
         R"({"ok":true})"},
    };
    const auto log = platform.server.requests();
    // Has to stop the test on a mismatch, since the loop indexes rows by the length of the log.
    ASSERT_EQ(log.size(), std::size(rows));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(log[i].headerNames(), rows[i].headers);
        EXPECT_EQ(log[i].header("Authorization"), rows[i].authorization);
        EXPECT_EQ(log[i].body, rows[i].body);
        EXPECT_EQ(log[i].header("Accept"), "application/json");
        // The name lists already settle whether the header is there; this checks its value in the
        // rows that have one.
        if (log[i].header("Content-Type")) {
            EXPECT_EQ(log[i].header("Content-Type"), "application/json");
        }
    }
}

TEST(KeloHTTPClientTest, PathsAndQueriesReachTheWireInASCII) {
    PlatformFixture platform;
    // The route is registered in its encoded form because that is how the path arrives at the
    // server.
    platform.server.answer("GET", "/api/docs/%C3%A9t%C3%A9%FF", FakeAnswer::json(200, R"({"ok":true})"));
    // The bytes C3 A9 are é in UTF-8 and become %C3%A9. The lone FF is not valid UTF-8 and is
    // still escaped byte by byte, not rejected or replaced. Both q items survive in their order,
    // and the space becomes %20, not a plus sign.
    EXPECT_EQ(platform.client->get<Probe>("/api/docs/\xC3\xA9t\xC3\xA9\xFF", {{"q", "gr\xC3\xBCn"}, {"q", "a b"}}),
              Probe{true});
    const auto log = platform.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/api/docs/%C3%A9t%C3%A9%FF?q=gr%C3%BCn&q=a%20b");
}

TEST(KeloHTTPClientTest, ValidateTable) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        // Empty means that validate returns without throwing.
        std::optional<KeloError> error;
        bool tokenRefusal;
    };
    // A 401 counts as a refused token unless its code says that the request itself was refused, as
    // not_a_member and invalid_credentials do. An unreadable or missing code on a 401 therefore
    // still leads to a refresh. For other statuses a non-empty string code gives rejected, and
    // anything else falls back to http with the bare status: {"error":""} on a 404 gives
    // http(404).
    const Case cases[] = {
        {"200", 200, "", std::nullopt, false},
        {"204", 204, "", std::nullopt, false},
        {"401 token", 401, R"({"error":"token_expired"})", KeloError::unauthorized(), true},
        {"401 null code", 401, R"({"error":null})", KeloError::unauthorized(), true},
        {"401 no JSON", 401, "nope", KeloError::unauthorized(), true},
        {"401 empty", 401, "", KeloError::unauthorized(), true},
        {"401 not a member", 401, R"({"error":"not_a_member"})", KeloError::rejected(401, "not_a_member"), false},
        {"401 bad password", 401, R"({"error":"invalid_credentials"})", KeloError::rejected(401, "invalid_credentials"),
         false},
        {"404 code", 404, R"({"error":"not_found","detail":1})", KeloError::rejected(404, "not_found"), false},
        {"404 empty code", 404, R"({"error":""})", KeloError::http(404), false},
        {"404 empty object", 404, "{}", KeloError::http(404), false},
        {"404 no JSON", 404, "<html>", KeloError::http(404), false},
        {"500 object code", 500, R"({"error":{"code":"x"}})", KeloError::http(500), false},
        {"500 array", 500, R"(["error"])", KeloError::http(500), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One response goes through both functions, because the thrown error and the decision to
        // refresh must agree: the rows with unauthorized are exactly those with a token refusal.
        const HTTPResponse response{c.status, {}, c.body};
        EXPECT_EQ(keloErrorOf([&] { KeloHTTPClient::validate(response); }), c.error);
        EXPECT_EQ(KeloHTTPClient::isTokenRefusal(response), c.tokenRefusal);
    }
}

TEST(KeloHTTPClientTest, ARefusalWithoutAStoredPairIsOneRequestAndNoRefresh) {
    PlatformFixture platform;
    // The request goes out without a token and so is refused. With no refresh token there is
    // nothing to exchange, and with no sign-in there is nothing to expire, hence the zero below.
    platform.acceptOnly("/api/me", "new-access");
    EXPECT_EQ(keloErrorOf([&] { return platform.client->get<Probe>("/api/me"); }), KeloError::unauthorized());
    EXPECT_EQ(platform.server.requests().size(), 1u);
    EXPECT_EQ(platform.expiries, 0);
}

TEST(KeloHTTPClientTest, ARequestRefusalIsNeverRepeated) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    // The status is 401 and a pair is stored, so the code alone keeps the client from refreshing.
    // One request in the whole log rules out both a repeat and a refresh.
    platform.server.answer("GET", "/api/ws", FakeAnswer::error(401, "not_a_member"));
    EXPECT_EQ(keloErrorOf([&] { return platform.client->get<Probe>("/api/ws"); }),
              KeloError::rejected(401, "not_a_member"));
    EXPECT_EQ(platform.server.requests().size(), 1u);
}

// Every call gets 401 with the old token before the refresh answers: the refresh waits until
// all of them are in, so the test shows the gate, not the timing.
TEST(KeloHTTPClientTest, ConcurrentRefusalsShareOneRefreshAndEachRepeatsOnce) {
    // The larger counts make it likely that callers arrive at different stages of the refresh, yet
    // the expected number of refreshes stays at one.
    for (const int calls : {10, 100, 1000}) {
        SCOPED_TRACE(calls);
        PlatformFixture platform;
        platform.storeIssued(oldPair);
        platform.acceptOnly("/api/me", "new-access");
        platform.server.on("POST", "/api/auth/refresh", [&](const RecordedRequest&) {
            // Requests are counted by their old token, so the refresh request itself, which has no
            // Authorization, does not count towards the gate.
            platform.server.waitFor(
                [&](const std::vector<RecordedRequest>& log) {
                    return std::ranges::count_if(log, [](const RecordedRequest& r) {
                               return r.header("Authorization") == "Bearer old-access";
                           }) >= calls;
                },
                eventually);
            return FakeAnswer::json(200, R"({"access_token":"new-access","refresh_token":"new-refresh","expires_at":1})");
        });
        std::atomic<int> succeeded = 0;
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < calls; ++i)
                callers.emplace_back([&] {
                    if (platform.client->get<Probe>("/api/me") == Probe{true}) ++succeeded;
                });
        }
        // For 10 callers the log holds 10 requests with the old token, one refresh and 10 with the
        // new token.
        EXPECT_EQ(succeeded, calls);
        EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 1u);
        const auto gets = platform.server.requests("GET", "/api/me");
        EXPECT_EQ(std::ranges::count_if(gets, [](auto& r) { return r.header("Authorization") == "Bearer old-access"; }), calls);
        EXPECT_EQ(std::ranges::count_if(gets, [](auto& r) { return r.header("Authorization") == "Bearer new-access"; }), calls);
        // The new pair's expiry of 1 lies far in the past, yet it is stored as received and its
        // token is used for the repeats. The client acts on the server's refusals here, not on the
        // clock.
        EXPECT_EQ(platform.store->load(), platform.issued(KeloTokens{"new-access", "new-refresh", 1}));
        const auto refresh = platform.server.requests("POST", "/api/auth/refresh");
        ASSERT_EQ(refresh.size(), 1u);
        EXPECT_EQ(refresh[0].body, R"({"refresh_token":"old-refresh"})");
        // The refresh token travels in the body alone; the refused access token must not accompany
        // it.
        EXPECT_EQ(refresh[0].header("Authorization"), std::nullopt);
    }
}

TEST(KeloHTTPClientTest, ARefusalAfterAnotherCallStoredANewPairRepeatsWithoutRefreshing) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    // The new pair has to be in the store before the 401 leaves the server. The client then finds
    // a token other than the one it sent and repeats with that: two GETs and no refresh.
    platform.server.on("GET", "/api/me", [&](const RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer new-access") return FakeAnswer::json(200, R"({"ok":true})");
        platform.storeIssued(newPair); // a sign-in lands while this request is out
        return FakeAnswer::error(401, "token_expired");
    });
    EXPECT_EQ(platform.client->get<Probe>("/api/me"), Probe{true});
    EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 0u);
    EXPECT_EQ(platform.server.count("GET", "/api/me"), 2u);
}

// The pair changes just after the refused call's second look at the store: a refresh started
// by another call ended between that look and this call's own start of a refresh.
class PairReplacedAfterSecondLook final : public CredentialStore {
public:
    /// Both pairs as the fake platform issued them.
    explicit PairReplacedAfterSecondLook(const PlatformFixture& platform)
        : inner_(platform.issued(oldPair)), replacement_(platform.issued(newPair)) {}

    // The first look supplies the token for the request, the second follows the 401. Both must
    // return the old pair, so it is read before the swap, and the third look is the first to see
    // the replacement.
    std::optional<KeloTokens> load() override {
        auto pair = inner_.load();
        if (++looks_ == 2) inner_.save(replacement_);
        return pair;
    }
    void save(const KeloTokens& tokens) override { inner_.save(tokens); }
    void clear() override { inner_.clear(); }

private:
    MemoryCredentialStore inner_;
    KeloTokens replacement_;
    // Counts every load, whoever asks. If the client came to read the store once more before its
    // second look, the swap would happen too early and the test would no longer cover this gap.
    int looks_ = 0;
};

TEST(KeloHTTPClientTest, ARefusalLookingJustBeforeAnotherRefreshEndsRepeatsWithoutRefreshing) {
    PlatformFixture platform;
    platform.acceptOnly("/api/me", "new-access");
    // A needless refresh would show twice: in the count, and because the server accepts new-access
    // but not the newer-access it would bring.
    platform.refreshGives("newer-access", "newer-refresh");
    // Needs a client of its own, since the fixture's client reads the fixture's store and would
    // bypass the swap.
    KeloHTTPClient client(platform.environment(), platform.transport, nullptr,
                          std::make_shared<PairReplacedAfterSecondLook>(platform), platform.notifications);
    // The client must look at the store again when it is about to start the refresh. Going by its
    // second look would spend a refresh on a pair that has already been replaced.
    EXPECT_EQ(client.get<Probe>("/api/me"), Probe{true});
    EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 0u);
    EXPECT_EQ(platform.server.count("GET", "/api/me"), 2u);
}

TEST(KeloHTTPClientTest, TheRepeatIsTheLastAttempt) {
    struct Case {
        const char* name;
        // What the server says to the second request, the one with the new token.
        FakeAnswer repeat;
        KeloError error;
    };
    // A second 401 does not start another round, and a 500 on the repeat is reported with its own
    // code instead of the earlier refusal.
    const Case cases[] = {{"401 again", FakeAnswer::error(401, "token_expired"), KeloError::unauthorized()},
                          {"500", FakeAnswer::error(500, "internal_error"), KeloError::rejected(500, "internal_error")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture platform;
        platform.storeIssued(oldPair);
        platform.refreshGives("new-access", "new-refresh");
        platform.server.on("GET", "/api/me", [&](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer old-access" ? FakeAnswer::error(401, "token_expired")
                                                                          : c.repeat;
        });
        EXPECT_EQ(keloErrorOf([&] { return platform.client->get<Probe>("/api/me"); }), c.error);
        // Two requests and one refresh in both cases: the original call, the refresh and the
        // single repeat.
        EXPECT_EQ(platform.server.count("GET", "/api/me"), 2u);
        EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 1u);
    }
}

TEST(KeloHTTPClientTest, ARefusedRefreshSignsOutOnceAndAFailedOneKeepsThePair) {
    struct Case {
        const char* name;
        std::optional<FakeAnswer> refresh; // nullopt: the server is gone
        // True when the outcome must clear the pair and announce the expiry.
        bool expired;
    };
    // A refresh is refused by any 401, by a 400 with invalid_refresh_token or by a 403 with
    // unknown_user, and these end the sign-in. All other outcomes say nothing certain about the
    // refresh token, even a 200 without an access token, so the pair stays for a later try.
    const Case cases[] = {
        {"400 invalid_refresh_token", FakeAnswer::error(400, "invalid_refresh_token"), true},
        {"403 unknown_user", FakeAnswer::error(403, "unknown_user"), true},
        {"401 any code", FakeAnswer::error(401, "whatever"), true},
        {"401 no body", FakeAnswer{.status = 401}, true},
        {"500", FakeAnswer::error(500, "internal_error"), false},
        {"400 other code", FakeAnswer::error(400, "rate_limited"), false},
        {"200 without access_token", FakeAnswer::json(200, R"({"refresh_token":"r","expires_at":1})"), false},
        {"offline", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture platform;
        KeloTokens stored = platform.issued(oldPair);
        platform.acceptOnly("/api/me", "new-access");
        std::shared_ptr<KeloHTTPClient> client = platform.client;
        if (c.refresh) {
            platform.server.answer("POST", "/api/auth/refresh", *c.refresh);
        } else {
            // Refresh against a port nobody listens on (the server that issued the pair is gone),
            // through the same store.
            std::optional<KeloEnvironment> gone;
            {
                // The server lives just long enough to name a port that was free. It is gone at
                // the closing brace, so connecting there fails.
                KeloAPIKitTest::FakePlatformServer closed;
                gone = KeloEnvironment{*URL::parse(closed.baseURL()), platform.environment().webOrigin};
            }
            // The pair must seem to come from the vanished server. With another origin the client
            // would withhold it and no refresh would be attempted.
            stored.origin = gone->apiBaseURL.origin();
            client = std::make_shared<KeloHTTPClient>(*gone, platform.transport, nullptr, platform.store,
                                                      platform.notifications);
        }
        platform.store->save(stored);
        std::vector<std::jthread> callers;
        std::atomic<int> refused = 0;
        // Five callers, so that a refused refresh could be reported more than once if each of them
        // acted on it.
        for (int i = 0; i < 5; ++i)
            callers.emplace_back([&] {
                if (keloErrorOf([&] { return client->get<Probe>("/api/me"); }) == KeloError::unauthorized()) ++refused;
            });
        // Destroying the jthreads joins them, so the count is final when read. It also ends them
        // before refused goes out of scope, which would otherwise happen first because it is
        // declared after the vector.
        callers.clear();
        if (!c.refresh) {
            // Offline: the calls themselves cannot go out; the refresh is asked for directly.
            EXPECT_EQ(client->refreshAccessToken(), std::nullopt);
        } else {
            // Each caller sees the original refusal, whether the refresh was refused or merely
            // failed.
            EXPECT_EQ(refused, 5);
        }
        // One expiry for five refused callers: the sign-out is announced once for the pair, not
        // once for each call.
        EXPECT_EQ(platform.expiries, c.expired ? 1 : 0);
        EXPECT_EQ(platform.store->load(), c.expired ? std::nullopt : std::optional(stored));
        // After a failed refresh the client still counts as signed in, though its access token has
        // just been refused.
        EXPECT_EQ(client->isSignedIn(), !c.expired);
    }
}

// A refusal of the refresh token that was sent must not wipe a pair stored meanwhile (a sign-in,
// another client on the same store): the waiting request goes on with the stored token.
TEST(KeloHTTPClientTest, ARefusedRefreshKeepsANewerPairStoredMeanwhile) {
    PlatformFixture platform;
    platform.storeIssued(oldPair);
    platform.acceptOnly("/api/me", "new-access");
    // The store changes while the refresh is out. Before clearing anything, the client must
    // compare the stored pair with the one it sent: old-refresh was refused, new-refresh is
    // stored, so the call repeats with new-access and nobody is signed out.
    platform.server.on("POST", "/api/auth/refresh", [&](const RecordedRequest&) {
        platform.storeIssued(newPair);
        return FakeAnswer::error(400, "invalid_refresh_token");
    });
    EXPECT_EQ(platform.client->get<Probe>("/api/me"), Probe{true});
    EXPECT_EQ(platform.store->load(), platform.issued(newPair));
    EXPECT_EQ(platform.expiries, 0);
}

class RefusingStore final : public MemoryCredentialStore {
public:
    // Overrides just the reporting save. The inherited save still works, which lets the test put
    // the old pair in before the client's own save fails.
    CredentialSaveResult saveReportingResult(const KeloTokens&) override { return CredentialSaveResult::failed(-25299); }
};

TEST(KeloHTTPClientTest, AFailedSaveIsLoggedAndTheNewTokenStillUsed) {
    PlatformFixture platform;
    auto store = std::make_shared<RefusingStore>();
    store->save(platform.issued(oldPair));
    auto client = std::make_shared<KeloHTTPClient>(platform.environment(), platform.transport, nullptr, store,
                                                   platform.notifications);
    platform.acceptOnly("/api/me", "new-access");
    platform.refreshGives("new-access", "new-refresh");
    // The repeat has to take its token from the refresh's result. Reading it back from the store
    // would give old-access again, and the server would refuse it.
    EXPECT_EQ(client->get<Probe>("/api/me"), Probe{true});
    // The store's failure reaches the log with its code unchanged, while the caller sees a normal
    // success.
    EXPECT_EQ(client->credentialSaveLog().value(), CredentialSaveResult::failed(-25299));
    // The old pair is left as it was: a failed save neither clears it nor replaces part of it.
    EXPECT_EQ(store->load(), platform.issued(oldPair));
}

TEST(KeloHTTPClientTest, AnswersDecodeOrFailAsDecoding) {
    PlatformFixture platform;
    // A typed call needs a body that fits its type, so an empty 200 fails, and so does a 201
    // holding an array where an object is expected.
    platform.server.answer("GET", "/empty", FakeAnswer{.status = 200});
    platform.server.answer("GET", "/array", FakeAnswer::json(201, "[]"));
    platform.server.answer("DELETE", "/gone", FakeAnswer{.status = 204});
    platform.server.answer("DELETE", "/text", FakeAnswer{.status = 200, .body = "done"});
    EXPECT_EQ(keloErrorOf([&] { return platform.client->get<Probe>("/empty"); })->kind(), KeloErrorKind::decoding);
    EXPECT_EQ(keloErrorOf([&] { return platform.client->get<Probe>("/array"); })->kind(), KeloErrorKind::decoding);
    // A 204 without a body is success for a call that expects no content.
    EXPECT_EQ(keloErrorOf([&] { platform.client->sendNoContent("DELETE", "/gone", {}, std::nullopt, true); }),
              std::nullopt);
    // A body that is not JSON fails even when the caller wants no content from it, so an
    // unexpected page with status 200 is not taken for success.
    EXPECT_EQ(keloErrorOf([&] { platform.client->sendNoContent("DELETE", "/text", {}, std::nullopt, true); })->kind(),
              KeloErrorKind::decoding);
}

TEST(KeloHTTPClientTest, RequestsGoOutWithoutATimeOfTheirOwn) {
    // Answers without a network, so the request can be compared as the client built it, including
    // fields that never appear on the wire.
    auto transport = std::make_shared<KeloAPIKitTest::ScriptedTransport>(
        [](const HTTPRequest&) { return HTTPResponse::json(200, JSONValue::object({{"ok", true}})); });
    auto client = std::make_shared<KeloHTTPClient>(KeloEnvironment::builtIn(), transport, nullptr,
                                                   std::make_shared<MemoryCredentialStore>(),
                                                   std::make_shared<Support::NotificationCenter>());
    client->get<Probe>("/api/me", {{"a", "1"}, {"a", "2"}});
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole request. A default timeout, an added header or merged query items would
    // each fail here; the repeated name keeps both values, in order.
    EXPECT_EQ(sent[0], (HTTPRequest{"GET", *URL::parse("https://api.kelo.app/api/me?a=1&a=2"),
                                    {{"Accept", "application/json"}}, std::nullopt, std::nullopt}));
}

TEST(KeloHTTPClientTest, APairGoesOnlyToTheServerThatIssuedIt) {
    PlatformFixture home;
    // The pair goes in without an origin and comes out with that of the client's server, as the
    // comparison with issued shows.
    home.client->saveTokens(oldPair); // as a sign-in there does
    ASSERT_EQ(home.store->load(), home.issued(oldPair));

    // Another server, named by a mistyped or a staging base URL, over the same stored pair.
    KeloAPIKitTest::FakePlatformServer other;
    // Each route refuses with the code that would normally start a refresh. The first element
    // spells out std::pair so that the type of the braced list can be deduced.
    for (const auto& [method, path] : {std::pair{"GET", "/api/me"}, {"PUT", "/api/x"}, {"GET", "/api/files/f1"},
                                       {"GET", "/api/events/stream"}})
        other.answer(method, path, FakeAnswer::error(401, "token_expired"));
    // The refresh would succeed if asked for, and the foreign server's new pair would then
    // overwrite the stored one. The checks at the end would notice.
    other.answer("POST", "/api/auth/refresh", FakeAnswer::json(200, newPair.encoded()));
    auto elsewhere = std::make_shared<KeloHTTPClient>(
        KeloEnvironment{*URL::parse(other.baseURL()), *URL::parse("https://web.example.test")},
        std::make_shared<CurlTransport>(), nullptr, home.store, home.notifications);
    // To this client a pair from another origin is the same as no pair, although the store is not
    // empty.
    EXPECT_FALSE(elsewhere->isSignedIn());
    EXPECT_EQ(elsewhere->accessToken(), std::nullopt);
    EXPECT_EQ(keloErrorOf([&] { return elsewhere->get<Probe>("/api/me"); }), KeloError::unauthorized());
    // Each kind of call reports the refusal in its own way: get and download throw, sendRaw hands
    // back the 401 itself, and the event stream gives an empty result.
    EXPECT_EQ(elsewhere->sendRaw("PUT", "/api/x", {}, "b", true, true, std::nullopt).status, 401);
    EXPECT_EQ(keloErrorOf([&] { return elsewhere->download("/api/files/f1"); }), KeloError::unauthorized());
    EXPECT_EQ(elsewhere->openEventStream("GET", "/api/events/stream", {}, std::nullopt), std::nullopt);

    // Each went once, without a token; no refresh was asked for, and the pair is still there.
    const auto requests = other.requests();
    // Four calls, four requests; a refresh or a repeat would make it more.
    ASSERT_EQ(requests.size(), 4u);
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), std::nullopt) << request.target;
    EXPECT_EQ(home.store->load(), home.issued(oldPair));
    EXPECT_EQ(home.expiries, 0);

    // The server that issued it still gets it.
    home.acceptOnly("/api/me", "old-access");
    // The sightings of the pair by the other client must not have damaged it for its own server.
    EXPECT_EQ(home.client->get<Probe>("/api/me"), Probe{true});
}

TEST(KeloHTTPClientTest, APairStoredWithoutAnOriginGoesOnlyToTheBuiltInServer) {
    // Stored before origins were kept, or by another program of the platform.
    const auto store = std::make_shared<MemoryCredentialStore>(oldPair);
    auto transport = std::make_shared<KeloAPIKitTest::ScriptedTransport>(
        [](const HTTPRequest&) { return HTTPResponse::json(200, JSONValue::object({{"ok", true}})); });
    // A pair without an origin is taken to belong to the built-in server, so this client may send
    // it.
    KeloHTTPClient builtIn(KeloEnvironment::builtIn(), transport, nullptr, store,
                           std::make_shared<Support::NotificationCenter>());
    builtIn.get<Probe>("/api/me");
    EXPECT_EQ(transport->requests().at(0).bearerToken(), "old-access");

    PlatformFixture local;
    // Saved straight to the store, because storeIssued would bind the pair to the local server and
    // defeat the case.
    local.store->save(oldPair);
    local.server.answer("GET", "/api/me", FakeAnswer::error(401, "token_expired"));
    EXPECT_EQ(keloErrorOf([&] { return local.client->get<Probe>("/api/me"); }), KeloError::unauthorized());
    // One request without a token: the client does not try the pair, neither as access token nor
    // for a refresh.
    EXPECT_EQ(local.server.requests().size(), 1u);
    EXPECT_EQ(local.server.requests().at(0).header("Authorization"), std::nullopt);
    // Still without an origin, so being passed over neither clears the pair nor binds it to this
    // server.
    EXPECT_EQ(local.store->load(), oldPair);
}

TEST(KeloHTTPClientTest, EverySavedPairIsStoredWithTheClientsOrigin) {
    PlatformFixture platform;
    // An answer naming another server changes nothing: the pair came from where it was asked for.
    platform.server.answer("POST", "/api/auth/refresh",
                           FakeAnswer::json(200, R"({"access_token":"new-access","refresh_token":"new-refresh",)"
                                                 R"("expires_at":1900000000,"origin":"https://evil.example:443"})"));
    // The old pair is there to be refused, as that is what makes the client refresh and save the
    // answer above.
    platform.storeIssued(oldPair);
    platform.acceptOnly("/api/me", "new-access");
    EXPECT_EQ(platform.client->get<Probe>("/api/me"), Probe{true});
    EXPECT_EQ(platform.store->load(), platform.issued(newPair));
    // Spells the origin out from the server's port, so the result does not rest on the fixture's
    // issued alone.
    EXPECT_EQ(platform.store->load()->origin, "http://127.0.0.1:" + std::to_string(platform.server.port()));
}

} // namespace KeloHTTPClientTests
} // namespace KeloAPIKit
