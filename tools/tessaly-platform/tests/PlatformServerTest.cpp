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

#include <gtest/gtest.h>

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
    EXPECT_EQ(auth->workspaces()[1].name, "Home studio");

    EXPECT_EQ(auth->consentStatus().currentTosVersion, "2026-07-06");
    auth->acceptConsent();
    EXPECT_EQ(auth->startTOTPEnrollment().secretBase32, "QRMNTG4ZWALK6UCE");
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
    // The counter behind the tokens moved by exactly one pair after the sign-in's: one refresh.
    EXPECT_EQ(signedIn.accessToken, "mem-access-t-101");
    EXPECT_EQ(refreshed.accessToken, "mem-access-t-103");
    EXPECT_EQ(live.backend.auth()->workspaces().size(), 2u);
    EXPECT_EQ(live.store->load(), refreshed);
}

TEST_F(PlatformProgramTest, AnUnknownRefreshTokenEndsTheSession) {
    live.signIn();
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
    EXPECT_EQ(account->setDocsLocation("inbox").newLocation, "inbox");
    EXPECT_EQ(account->docsSettings().newLocation, "inbox");
    EXPECT_EQ(keloErrorOf([&] { return account->setDocsLocation("no-such-folder"); }),
              KeloError::rejected(400, "unknown_folder"));
}

TEST_F(PlatformProgramTest, DomainsAndSitesRoundTrip) {
    live.signIn();
    auto& client = *live.backend.client();
    EXPECT_EQ(client.get<DomainsEnvelope>("/api/domains").domains.size(), 2u);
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
    EXPECT_EQ(client.get<DomainsEnvelope>("/api/domains").domains.size(), 2u);
    EXPECT_EQ(keloErrorOf([&] { client.sendNoContent("DELETE", "/api/domains/dom-gone", {}, std::nullopt, true); return 0; }),
              KeloError::rejected(404, "not_found"));

    EXPECT_EQ(client.get<SitesEnvelope>("/api/sites").sites.size(), 3u);
    const auto urls = client.send<SiteUrls>("POST", "/api/sites/site-2/publish", {}, std::nullopt, true, true);
    EXPECT_EQ(urls.siteId, "site-2");
    EXPECT_EQ(urls.publicUrl, "https://kelo.app/s/" + urls.publicSlug);
    EXPECT_FALSE(client.send<SitePublishState>("POST", "/api/sites/site-2/unpublish", {}, std::nullopt, true, true).published);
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

    const Folder made = folders->create("  Mixes  ", std::string("f-clients"));
    EXPECT_EQ(made.name, "Mixes");
    EXPECT_EQ(made.parentId, "f-clients");
    folders->rename(made.id, "Mix prints");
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
    const std::string bytes("RIFF\0\0\0\0WAVE", 12);
    const StoredFile stored = files->upload("Mix v2.wav", "audio/wav", bytes);
    EXPECT_EQ(stored.originalFilename, "Mix v2.wav");
    EXPECT_EQ(stored.sizeBytes, 12);
    EXPECT_EQ(files->list().front().id, stored.id);
    files->remove(stored.id);
    EXPECT_TRUE(files->list().empty() || files->list().front().id != stored.id);
}

TEST_F(PlatformProgramTest, AnUnknownRouteIsRefusedWithTheErrorEnvelope) {
    live.signIn();
    const HTTPResponse answer =
        live.backend.client()->sendRaw("GET", "/api/nowhere", {}, std::nullopt, true, false, std::nullopt);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, R"({"error":"not_found"})");
}

TEST_F(PlatformProgramTest, CurlReadsTheEventStream) {
    live.signIn();
    const std::string token = live.store->load()->accessToken;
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

// In process, so the test can play the other party that changes the workspace.
TEST(PlatformServer, TheEventStreamCarriesChangesLiveAndReplaysThemAfterSince) {
    TessalyPlatform::PlatformServer server(TessalyPlatform::ServerOptions{});
    server.start();
    // The client and its streams go first, so the server's workers are not kept waiting on
    // idle connections while it winds down.
    {
        LiveClient live(server.baseURL());
        live.signIn();

        auto stream = live.backend.events()->stream("ws-halvorne", [] { return std::nullopt; }, "desk", "linux");
        const auto hello = nextWithin(stream);
        ASSERT_TRUE(hello && hello->event);
        ASSERT_TRUE(std::holds_alternative<EventsHello>(hello->event->value));
        EXPECT_EQ(std::get<EventsHello>(hello->event->value).workspace, "ws-halvorne");
        EXPECT_EQ(server.backend().lastEventsDevice(), "desk");

        server.backend().emitEvent("doc.updated", "doc", "doc-7", "u-tobin", JSONValue::object({{"title", "Mix notes"}}));
        const auto change = nextWithin(stream);
        ASSERT_TRUE(change && change->event);
        ASSERT_TRUE(std::holds_alternative<EventsChange>(change->event->value));
        const auto& changed = std::get<EventsChange>(change->event->value);
        EXPECT_EQ(changed.id, "doc-7");
        EXPECT_EQ(changed.actor, "u-tobin");
        EXPECT_EQ(changed.title(), "Mix notes");

        const std::int64_t helloSeq = *hello->event->seq();
        auto replay = live.backend.events()->stream("ws-halvorne", [helloSeq] { return helloSeq; }, std::nullopt,
                                                    std::nullopt);
        static_cast<void>(nextWithin(replay)); // its hello
        const auto replayed = nextWithin(replay);
        ASSERT_TRUE(replayed && replayed->event);
        EXPECT_EQ(replayed->event->value, change->event->value);
        EXPECT_EQ(server.backend().lastEventsSince(), helloSeq);
    }
    server.stop();
}

} // namespace
