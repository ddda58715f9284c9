/*
 * Exercises the server from three sides: the live client, plain HTTP clients such as curl and
 * httplib, and a raw socket for requests those would not send. Tests on the fixture talk to a
 * child process, while the two PlatformServer tests run the server in process to set its options
 * or reach its back end. Every test has a server of its own, so the expected seed counts and
 * minted numbers hold whatever order the tests run in. Most client tests sign in first, which
 * fills the credential store that later calls draw on.
 */
#include "tools/tessaly-platform/PlatformServer.hpp"
#include "tools/tessaly-platform/tests/LiveClient.hpp"
#include "tools/tessaly-platform/tests/PlatformProgram.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/publishing/SiteEnvelopes.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/NextWithin.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::nextWithin;
using TessalyPlatformTest::LiveClient;
using TessalyPlatformTest::PlatformProgram;
using TessalyPlatformTest::PlatformProgramTest;
using TessalyPlatformTest::demoEmail;

namespace {

TEST_F(PlatformProgramTest, SignsInWithTheDemoAccountAndServesTheSession) {
    EXPECT_EQ(keloErrorOf([&] { return live.backend.auth()->login(demoEmail, "wrong"); }),
              KeloError::rejected(401, "invalid_credentials"));
    // Checked before signIn(), while the store is still empty: the refused login must not have
    // left tokens that would let this call through.
    EXPECT_EQ(keloErrorOf([&] { return live.backend.auth()->me(); }), KeloError::unauthorized());

    live.signIn();
    const auto stored = live.store->load();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->accessToken.rfind("mem-access-", 0), 0u);

    auto auth = live.backend.auth();
    EXPECT_EQ(auth->me().email, demoEmail);
    const auto workspaces = auth->workspaces();
    ASSERT_EQ(workspaces.size(), 2u);
    EXPECT_EQ(workspaces[1].id, "ws-personal");

    EXPECT_EQ(auth->switchWorkspace("ws-personal").id, "ws-personal");
    EXPECT_EQ(keloErrorOf([&] { return auth->switchWorkspace("ws-nowhere"); }), KeloError::rejected(404, "not_found"));
    auth->renameWorkspace("ws-personal", "Home studio");
    // Looked up by position again: neither switching to the workspace nor renaming it may move it
    // in the list.
    EXPECT_EQ(auth->workspaces()[1].name, "Home studio");

    EXPECT_EQ(auth->consentStatus().currentTosVersion, "2026-07-06");
    auth->acceptConsent();
    EXPECT_EQ(auth->startTOTPEnrollment().secretBase32, "QRXWZF9OMSPD8DDI");
    EXPECT_TRUE(auth->checkUsername("maren").available);
    EXPECT_EQ(auth->checkUsername("mo").reason, "too_short");
}

TEST_F(PlatformProgramTest, ARefusedAccessTokenIsRefreshedOnceAndTheCallRepeated) {
    live.signIn();
    const KeloTokens signedIn = *live.store->load();
    // A token the server never handed out stands for one that has lapsed: both are refused
    // alike, and the client can only buy a new pair with the refresh token.
    live.store->save(KeloTokens{"mem-access-lapsed", signedIn.refreshToken, signedIn.expiresAt, signedIn.origin});

    EXPECT_EQ(live.backend.auth()->me().email, demoEmail);
    const KeloTokens refreshed = *live.store->load();
    EXPECT_NE(refreshed.refreshToken, signedIn.refreshToken);
    // A second call with the new pair must leave the store as it was, which shows that the
    // refreshed access token is accepted without another trade.
    EXPECT_EQ(live.backend.auth()->workspaces().size(), 2u);
    EXPECT_EQ(live.store->load(), refreshed);
    // The counter behind the minted pairs moved by exactly one pair after the sign-in's (101 and
    // 102): one refresh (103 and 104), so the next number the server mints is 105, followed by
    // the mark of the server's run.
    const std::string request = live.backend.account()->submitSupportRequest("Stems", "technical", "silent").front().id;
    // Each pair takes two numbers, so a second refresh would have used 105 and 106 and made this
    // id start with sr-107.
    EXPECT_TRUE(std::regex_match(request, std::regex("sr-105-[0-9a-f]{16}"))) << request;
}

TEST_F(PlatformProgramTest, AnUnknownRefreshTokenEndsTheSession) {
    live.signIn();
    // Neither token is known to the server, so the refresh that follows the refused call fails as
    // well. The client must then report unauthorized and empty the store, not keep a pair that
    // cannot work.
    live.store->save(KeloTokens{"mem-access-lapsed", "mem-refresh-forged", 0, live.store->load()->origin});
    EXPECT_EQ(keloErrorOf([&] { return live.backend.auth()->me(); }), KeloError::unauthorized());
    EXPECT_EQ(live.store->load(), std::nullopt);
}

TEST_F(PlatformProgramTest, AccountPreferencesRoundTrip) {
    live.signIn();
    auto account = live.backend.account();
    EXPECT_EQ(account->profile().email, demoEmail);

    EXPECT_EQ(account->theme().preference, "system");
    account->setTheme("dark");
    EXPECT_EQ(account->theme().preference, "dark");

    account->updateProfile(std::nullopt, "Maren Olsen");
    EXPECT_EQ(account->profile().displayName, "Maren Olsen");

    const auto requests = account->submitSupportRequest("Stems", "technical", "The bass stem is silent");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().subject, "Stems");

    EXPECT_EQ(account->docsSettings().newLocation, "current");
    // The setter's own answer is checked first, then a separate read, so a value that was merely
    // echoed and not kept would show.
    EXPECT_EQ(account->setDocsLocation("inbox").newLocation, "inbox");
    EXPECT_EQ(account->docsSettings().newLocation, "inbox");
    EXPECT_EQ(keloErrorOf([&] { return account->setDocsLocation("no-such-folder"); }),
              KeloError::rejected(400, "unknown_folder"));
}

TEST_F(PlatformProgramTest, DomainsAndSitesRoundTrip) {
    live.signIn();
    auto& client = *live.backend.client();
    EXPECT_EQ(client.get<DomainsEnvelope>("/api/domains").domains.size(), 2u);
    // The POST answers with the whole list, not just the new entry: the two seeded domains plus
    // this one make three, with the new one last. Its id is needed for the DELETE below.
    const auto connected = client.send<DomainsEnvelope>("POST", "/api/domains", {},
                                                        JSONValue::object({{"domain", "mix.halvorne.example"}}), true, true)
                               .domains;
    ASSERT_EQ(connected.size(), 3u);
    EXPECT_EQ(connected.back().domainName, "mix.halvorne.example");
    EXPECT_EQ(keloErrorOf([&] {
                  return client.send<DomainsEnvelope>("POST", "/api/domains", {},
                                                      JSONValue::object({{"domain", "mix.halvorne.example"}}), true, true);
              }),
              KeloError::rejected(409, "domain_already_connected"));
    client.sendNoContent("DELETE", "/api/domains/" + connected.back().id, {}, std::nullopt, true);
    // Back to two, which also shows that the refused duplicate added nothing.
    EXPECT_EQ(client.get<DomainsEnvelope>("/api/domains").domains.size(), 2u);
    EXPECT_EQ(keloErrorOf([&] { client.sendNoContent("DELETE", "/api/domains/dom-gone", {}, std::nullopt, true); return 0; }),
              KeloError::rejected(404, "not_found"));

    EXPECT_EQ(client.get<SitesEnvelope>("/api/sites").sites.size(), 3u);
    const auto urls = client.send<SiteUrls>("POST", "/api/sites/site-2/publish", {}, std::nullopt, true, true);
    EXPECT_EQ(urls.siteId, "site-2");
    // The public address must be built from the slug in the same answer, so the two fields cannot
    // drift apart.
    EXPECT_EQ(urls.publicUrl, "https://kelo.app/s/" + urls.publicSlug);
    EXPECT_FALSE(client.send<SitePublishState>("POST", "/api/sites/site-2/unpublish", {}, std::nullopt, true, true).published);
    // Publishing needs at least one page; this site exists but has none, so the answer is 422 and
    // not 404.
    EXPECT_EQ(keloErrorOf([&] {
                  return client.send<SiteUrls>("POST", "/api/sites/site-empty/publish", {}, std::nullopt, true, true);
              }),
              KeloError::rejected(422, "no_pages"));
}

TEST_F(PlatformProgramTest, FoldersAndFilesRoundTrip) {
    live.signIn();
    auto folders = live.backend.folders();
    const auto before = folders->list();
    ASSERT_FALSE(before.empty());

    // The padding around the name must be trimmed, while the parent is kept as given.
    const Folder made = folders->create("  Mixes  ", std::string("f-clients"));
    EXPECT_EQ(made.name, "Mixes");
    EXPECT_EQ(made.parentId, "f-clients");
    folders->rename(made.id, "Mix prints");
    // No parent means the top level. The folder was created under f-clients, so the empty crumbs
    // below prove that the move took effect.
    folders->move(made.id, std::nullopt);
    const auto crumbs = folders->fetchCrumbs(made.id);
    ASSERT_TRUE(crumbs.folder.has_value());
    EXPECT_EQ(crumbs.folder->name, "Mix prints");
    EXPECT_TRUE(crumbs.crumbs.empty());
    EXPECT_EQ(keloErrorOf([&] { return folders->create("Orphan", std::string("f-nowhere")); }),
              KeloError::rejected(400, "unknown_folder"));
    folders->remove(made.id);
    EXPECT_EQ(folders->list().size(), before.size());

    auto files = live.backend.files();
    // The length is spelled out because the text holds NULs: 4 letters, 4 NULs and 4 letters make
    // 12 bytes, where a plain literal would end after the first 4.
    const std::string bytes("RIFF\0\0\0\0WAVE", 12);
    const StoredFile stored = files->upload("Mix v2.wav", "audio/wav", bytes);
    EXPECT_EQ(stored.originalFilename, "Mix v2.wav");
    EXPECT_EQ(stored.sizeBytes, 12);
    EXPECT_EQ(files->list().front().id, stored.id);
    files->remove(stored.id);
    // The emptiness test comes first because front() on an empty list is undefined; when other
    // files remain, the newest must not be the removed one.
    EXPECT_TRUE(files->list().empty() || files->list().front().id != stored.id);
}

TEST_F(PlatformProgramTest, AnUnknownRouteIsRefusedWithTheErrorEnvelope) {
    live.signIn();
    // sendRaw hands back the response itself, so status and body can be compared literally where
    // the typed calls would report a KeloError.
    const HTTPResponse answer =
        live.backend.client()->sendRaw("GET", "/api/nowhere", {}, std::nullopt, true, false, std::nullopt);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, R"({"error":"not_found"})");
}

TEST_F(PlatformProgramTest, CurlReadsTheEventStream) {
    live.signIn();
    const std::string token = live.store->load()->accessToken;
    // The stream does not end by itself, so curl is started in the background and its output
    // polled. Its -N option turns off output buffering; without it the first event could sit
    // inside curl. A blank line ends an event, which is what the poll looks for.
    Support::ChildProcess curl({"curl", "-sN", "-H", "Authorization: Bearer " + token,
                                program.baseURL() + "/api/events/stream?workspace=ws-halvorne&since=0"});
    EXPECT_TRUE(SupportTest::eventually([&] { return curl.output().find("\n\n") != std::string::npos; }));
    const std::string output = curl.output();
    EXPECT_EQ(output.rfind("event: hello\ndata: {", 0), 0u) << output;
    EXPECT_NE(output.find("\"workspace\":\"ws-halvorne\""), std::string::npos) << output;

    // Without a token the stream is refused like every other authorised route.
    const auto refused = Support::ChildProcess::run(
        {"curl", "-s", "-w", " %{http_code}", program.baseURL() + "/api/events/stream?workspace=ws-halvorne"},
        std::chrono::seconds(20));
    EXPECT_EQ(refused.output, R"({"error":"unauthorized"} 401)");
}

} // namespace

namespace PlatformServerTests {

// A status of 0 means that no status line was read, because the connection failed or the answer
// was not HTTP/1.1.
struct RawAnswer {
    int status = 0;
    std::string body;
};

// Writes `request` on a new connection to 127.0.0.1:`port` and reads the answer until the server
// closes (the request asks it to): for requests no HTTP client library would send.
RawAnswer exchange(int port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return {};
    }
    // send may take only part of the data, so the loop continues from what was accepted.
    // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
    // SIGPIPE that would end the test program. An error only ends the writing: the server may have
    // answered already, and that answer is still read.
    for (std::size_t sent = 0; sent < request.size();) {
        const auto written = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) break;
        sent += static_cast<std::size_t>(written);
    }
    std::string answer;
    char buffer[4096];
    // Zero means the server closed its side and a negative value an error; both end the reading.
    for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(socket);
    RawAnswer raw;
    if (std::sscanf(answer.c_str(), "HTTP/1.1 %d", &raw.status) != 1) return raw;
    // The body starts after the four bytes of the blank line and is taken as sent, with no
    // decoding of a chunked answer.
    if (const auto head = answer.find("\r\n\r\n"); head != std::string::npos) raw.body = answer.substr(head + 4);
    return raw;
}

// The length headers go in verbatim and must bring their own line ends, so a caller can state a
// false length or none. "Connection: close" is required, because exchange() reads until the server
// closes.
std::string post(const std::string& path, const std::string& lengthHeaders, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + lengthHeaders +
           "Connection: close\r\n\r\n" + body;
}

const std::string demoSignIn = R"({"email":"maren@halvorne.example","password":"kelo"})";

// What another user of the machine can do with no more than the port.
TEST_F(PlatformProgramTest, TokensNameNoOtherAndARefreshTokenIsTradedOnce) {
    httplib::Client raw("127.0.0.1", program.port());
    // A failed sign-in yields empty tokens, which the status checks below then expose. In both
    // helpers the answer is tested before it is read, since httplib returns an empty result when
    // the transport fails.
    const auto signIn = [&] {
        const auto answer = raw.Post("/api/auth/login-simple", demoSignIn, "application/json");
        return answer && answer->status == 200 ? KeloTokens::decode(answer->body) : KeloTokens{};
    };
    const auto status = [&](const std::string& token) {
        const auto answer = raw.Get("/api/me", httplib::Headers{{"Authorization", "Bearer " + token}});
        return answer ? answer->status : 0;
    };
    const KeloTokens first = signIn();
    const KeloTokens second = signIn();
    // The second sign-in must not end the first session: both tokens work side by side.
    EXPECT_EQ(status(first.accessToken), 200);
    EXPECT_EQ(status(second.accessToken), 200);
    EXPECT_NE(first.accessToken, second.accessToken);
    // The in-memory back end's counter spells its pairs; none of those texts opens a door.
    for (const char* guess : {"mem-access-t-101", "mem-access-t-103", "mem-access-t-105"})
        EXPECT_EQ(status(guess), 401) << guess;

    // The identical body is sent twice. The first trade yields a working pair and uses the refresh
    // token up, so the second must be refused.
    const std::string trade = nlohmann::json{{"refresh_token", first.refreshToken}}.dump();
    const auto traded = raw.Post("/api/auth/refresh", trade, "application/json");
    ASSERT_TRUE(traded);
    EXPECT_EQ(traded->status, 200);
    EXPECT_EQ(status(KeloTokens::decode(traded->body).accessToken), 200);
    const auto again = raw.Post("/api/auth/refresh", trade, "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
    EXPECT_EQ(again->body, R"({"error":"invalid_refresh_token"})");
}

TEST_F(PlatformProgramTest, SignUpHandsOutNothing) {
    httplib::Client raw("127.0.0.1", program.port());
    const auto answer = raw.Post("/api/auth/register-simple",
                                 R"({"email":"anyone@example.com","password":"x","username":"anyone","accept_terms":true,"surface":"macos"})",
                                 "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->body, R"({"error":"registration_closed"})");
    // The same refusal through the live client, which must surface it as an error and store no
    // tokens.
    EXPECT_EQ(keloErrorOf([&] { return live.backend.auth()->registerAccount("anyone@example.com", "x", "anyone", ""); }),
              KeloError::rejected(403, "registration_closed"));
    EXPECT_EQ(live.store->load(), std::nullopt);
}

// A body that states a length past the cap is refused without being kept, at the program's own
// cap too: the stated length is all the server needs. (It waits out its read time-out for the
// bytes that never come, then answers.)
TEST_F(PlatformProgramTest, ARequestBodyPast512MiBIsRefusedUnread) {
    // 512 MiB is 536870912 bytes, so the stated length is one past the cap, while the body really
    // sent is only the short sign-in text.
    const RawAnswer answer =
        exchange(program.port(), post("/api/auth/login-simple", "Content-Length: 536870913\r\n", demoSignIn));
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, R"({"error":"payload_too_large"})");
}

TEST(PlatformServer, RequestBodiesAreBoundedAndStateTheirLength) {
    TessalyPlatform::ServerOptions options;
    options.maxRequestBytes = 1024;
    TessalyPlatform::PlatformServer server(options);
    server.start();
    // Drops the closing brace and adds a pad field to fill the body to exactly 1024 bytes. The
    // sign-in text has 52, so 51 remain, the field's opening adds 8, the filler 963 and the
    // closing quote and brace 2. The 9 is the net cost: 8 plus 2 minus the dropped brace.
    const std::string padded = demoSignIn.substr(0, demoSignIn.size() - 1) + R"(,"pad":")" +
                               std::string(1024 - demoSignIn.size() - 9, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 1024u);
    const auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
    // One chunk with its size in hexadecimal, then the zero chunk that ends the body; the 52 bytes
    // of the sign-in text are announced as 34.
    const auto chunked = [](const std::string& body) {
        return fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body);
    };
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string bodyStart;
    };
    // The cap is inclusive: 1024 bytes pass and 1025 do not. The extra byte is a trailing space,
    // which leaves the JSON valid, so only the size can cause the refusal. The chunked body is far
    // below the cap and is refused purely for stating no length.
    const Case cases[] = {
        {"at the cap", post("/api/auth/login-simple", length(padded), padded), 200, R"({"access_token":"mem-access-)"},
        {"past the cap", post("/api/auth/login-simple", length(padded + " "), padded + " "), 413,
         R"({"error":"payload_too_large"})"},
        {"without a length", post("/api/auth/login-simple", "Transfer-Encoding: chunked\r\n", chunked(demoSignIn)), 411,
         R"({"error":"length_required"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer answer = exchange(server.port(), c.request);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.rfind(c.bodyStart, 0), 0u) << answer.body;
    }
    server.stop();
}

} // namespace PlatformServerTests

namespace {

// In process, so the test can play the other party that changes the workspace.
TEST(PlatformServer, TheEventStreamCarriesChangesLiveAndReplaysThemAfterSince) {
    TessalyPlatform::PlatformServer server(TessalyPlatform::ServerOptions{});
    server.start();
    // The client and its streams go first, so the server's workers are not kept waiting on
    // idle connections while it winds down.
    {
        LiveClient live(server.baseURL());
        live.signIn();

        // The callback gives no starting number, so this stream begins without a replay.
        auto stream = live.backend.events()->stream("ws-halvorne", [] { return std::nullopt; }, "desk", "linux");
        const auto hello = nextWithin(stream);
        ASSERT_TRUE(hello && hello->event);
        ASSERT_TRUE(std::holds_alternative<EventsHello>(hello->event->value));
        EXPECT_EQ(std::get<EventsHello>(hello->event->value).workspace, "ws-halvorne");
        EXPECT_EQ(server.backend().lastEventsDevice(), "desk");

        // Emitted only after the hello has been read, when the stream is known to be open, so the
        // change must arrive live.
        server.backend().emitEvent("doc.updated", "doc", "doc-7", "u-tobin", JSONValue::object({{"title", "Mix notes"}}));
        const auto change = nextWithin(stream);
        ASSERT_TRUE(change && change->event);
        ASSERT_TRUE(std::holds_alternative<EventsChange>(change->event->value));
        const auto& changed = std::get<EventsChange>(change->event->value);
        EXPECT_EQ(changed.id, "doc-7");
        EXPECT_EQ(changed.actor, "u-tobin");
        EXPECT_EQ(changed.title(), "Mix notes");

        // The hello's number lies just before the change, so asking for what came after it must
        // bring the change back on a second stream.
        const std::int64_t helloSeq = *hello->event->seq();
        auto replay = live.backend.events()->stream("ws-halvorne", [helloSeq] { return helloSeq; }, std::nullopt,
                                                    std::nullopt);
        static_cast<void>(nextWithin(replay)); // its hello
        const auto replayed = nextWithin(replay);
        ASSERT_TRUE(replayed && replayed->event);
        // Compared as a whole value: a replayed event must not differ from the one delivered live.
        EXPECT_EQ(replayed->event->value, change->event->value);
        EXPECT_EQ(server.backend().lastEventsSince(), helloSeq);
    }
    server.stop();
}

} // namespace
