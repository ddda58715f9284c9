/*
 * Tests the backend that hands out the live services, and the small route and answer helpers they
 * rely on. Services are created anew per request but wrap one shared client, so tokens stored or
 * refreshed through one are used by the next. The tests check that sharing first by comparing
 * pointers and then through its effect on requests recorded by a fake server. The rest are tables
 * for path encoding, query building and the decoding of folder listings.
 */
#include "platform/account/LiveAccountService.hpp"
#include "platform/account/LiveAuthService.hpp"
#include "platform/documents/LiveDocsService.hpp"
#include "platform/documents/LiveEventsService.hpp"
#include "platform/documents/LiveFoldersService.hpp"
#include "platform/documents/LiveMembersService.hpp"
#include "platform/documents/LiveNotificationsService.hpp"
#include "platform/documents/LivePresentationsService.hpp"
#include "platform/documents/LiveSearchService.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "platform/publishing/LiveStylesService.hpp"
#include "platform/services/LiveAgentService.hpp"
#include "platform/services/LiveAppsService.hpp"
#include "platform/services/LiveDeliveryService.hpp"
#include "platform/services/LiveDevicesService.hpp"
#include "platform/services/LiveDomainsService.hpp"
#include "platform/services/LiveFilesService.hpp"
#include "platform/services/LiveGameCatalogService.hpp"
#include "platform/services/LiveMessagesService.hpp"
#include "platform/services/LivePostsService.hpp"
#include "platform/services/LiveSitesService.hpp"
#include "platform/services/LiveTasksService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/PlatformFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;
using KeloAPIKitTest::RecordedRequest;

// Reaches the client inside a service that is known by its interface. The cast to a reference
// throws std::bad_cast if the backend hands out another implementation, so the test fails instead
// of reading through a null pointer. The result is a reference, so a caller that passes a
// temporary service has to copy it at once, as the held array does.
template <class Live, class Service> const std::shared_ptr<KeloHTTPClient>& clientOf(const std::shared_ptr<Service>& service) {
    return dynamic_cast<const Live&>(*service).client();
}

TEST(LiveBackendTest, EveryServiceHoldsTheOneClientAndStreamsUseTheStreamTransport) {
    PlatformFixture platform;
    // A second transport object, distinct from the fixture's, so that the pointer comparisons
    // below can tell which of the two was used.
    auto streams = std::make_shared<CurlTransport>(CurlTransport::streams());
    const LiveBackend backend(platform.environment(), platform.transport, streams, platform.store, platform.notifications);
    const auto& client = backend.client();
    EXPECT_EQ(client->transport(), platform.transport);
    EXPECT_EQ(client->streamTransport(), streams);
    // Cookies for authentication come from the transport for ordinary requests, not from the one
    // for streams.
    EXPECT_EQ(client->authCookieJar(), platform.transport->cookieJar());

    EXPECT_NE(backend.docs(), backend.docs()); // a new value per request...
    // The array holds copies of the shared pointers, so the clients stay valid after the temporary
    // services are gone. A service added to the backend needs its own row here to be covered.
    const std::shared_ptr<KeloHTTPClient> held[] = {
        clientOf<LiveAuthService>(backend.auth()),
        clientOf<LiveDocsService>(backend.docs()),
        clientOf<LiveTasksService>(backend.tasks()),
        clientOf<LiveAppsService>(backend.apps()),
        clientOf<LiveFilesService>(backend.files()),
        clientOf<LiveMessagesService>(backend.messages()),
        clientOf<LiveMembersService>(backend.members()),
        clientOf<LiveNotificationsService>(backend.notifications()),
        clientOf<LiveEventsService>(backend.events()),
        clientOf<LiveSearchService>(backend.search()),
        clientOf<LiveDevicesService>(backend.devices()),
        clientOf<LiveAgentService>(backend.agent()),
        clientOf<LiveAccountService>(backend.account()),
        clientOf<LiveDomainsService>(backend.domains()),
        clientOf<LiveSitesService>(backend.sites()),
        clientOf<LiveDeliveryService>(backend.delivery()),
        clientOf<LiveGameCatalogService>(backend.gameCatalog()),
        clientOf<LivePostsService>(backend.posts()),
        clientOf<LiveFoldersService>(backend.folders()),
        clientOf<LivePresentationsService>(backend.presentations()),
        clientOf<LiveStylesService>(backend.styles()),
    };
    for (const auto& one : held)
        EXPECT_EQ(one, client); // ...around the one client
    // Events and the agent are checked for the stream transport as well, on top of the shared
    // client.
    EXPECT_EQ(dynamic_cast<const LiveEventsService&>(*backend.events()).transport(), streams);
    EXPECT_EQ(dynamic_cast<const LiveAgentService&>(*backend.agent()).transport(), streams);
    EXPECT_EQ(backend.webOrigin(), *URL::parse("https://web.example.test"));

    // Without a stream transport the backend falls back to the ordinary one, both in its own
    // accessor and in the client.
    const LiveBackend oneTransport(platform.environment(), platform.transport, nullptr, platform.store,
                                   platform.notifications);
    EXPECT_EQ(oneTransport.streamTransport(), platform.transport);
    EXPECT_EQ(oneTransport.client()->streamTransport(), platform.transport);
}

TEST(LiveBackendTest, ATokenRefreshedThroughOneServiceValueIsUsedByTheNext) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"old-access", "old-refresh", 1});
    platform.refreshGives("new-access", "new-refresh");
    // Accepts the refreshed token alone, so a request that still carries the old one gets a 401
    // and sets off the refresh.
    platform.server.on("GET", "/api/styles", [](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer new-access") return FakeAnswer::error(401, "token_expired");
        return FakeAnswer::json(200, R"({"styles":[]})");
    });
    const LiveBackend backend(platform.environment(), platform.transport, nullptr, platform.store, platform.notifications);
    // Two separate service values. The first call is refused with the old token, refreshes and
    // repeats; the second starts out with the new token.
    EXPECT_EQ(backend.styles()->styles(), StyleRegistry{});
    EXPECT_EQ(backend.styles()->styles(), StyleRegistry{});
    EXPECT_EQ(platform.server.count("POST", "/api/auth/refresh"), 1u);
    // Two requests from the first call and one from the second. A fourth request or a second
    // refresh would mean that the new token was not shared.
    EXPECT_EQ(platform.server.count("GET", "/api/styles"), 3u);
}

TEST(LiveBackendTest, APairStoredBySignInIsSentByTheAccountService) {
    PlatformFixture platform;
    platform.server.answer("POST", "/api/auth/login-simple",
                           FakeAnswer::json(200, R"({"access_token":"a1","refresh_token":"r1","expires_at":1900000000})"));
    platform.server.answer("GET", "/api/account", FakeAnswer::json(200, R"({"email":"ann@example.com"})"));
    const LiveBackend backend(platform.environment(), platform.transport, nullptr, platform.store, platform.notifications);
    // The service value used to sign in is gone after this line, so whatever the later calls see
    // must have been kept outside it.
    backend.auth()->login("ann@example.com", "pw");
    EXPECT_EQ(backend.account()->profile().email, "ann@example.com");
    // The sign-in request goes out without a token, while the account request that follows carries
    // the one just issued.
    EXPECT_EQ(platform.server.requests("POST", "/api/auth/login-simple").at(0).header("Authorization"), std::nullopt);
    EXPECT_EQ(platform.server.requests("GET", "/api/account").at(0).header("Authorization"), "Bearer a1");
    // Asked of a new service value, so the outcome of the last save must live in something that
    // the values share.
    EXPECT_EQ(backend.auth()->lastCredentialSave(), CredentialSaveResult::saved());
}

TEST(LiveBackendTest, RoutePieces) {
    // The slash inside the identifier becomes %2F, so it cannot split the path into a further
    // segment. The space becomes %20 and the two UTF-8 bytes of the accented letter are escaped
    // one by one; prefix and suffix are kept as they are.
    EXPECT_EQ(resourcePath("/api/docs/", "a b/c\xC3\xA9", "/archive"), "/api/docs/a%20b%2Fc%C3%A9/archive");
    EXPECT_EQ(messagePath("c 1", ""), "/api/messages/c%201");
    EXPECT_EQ(messagePath("c1", "/read"), "/api/messages/c1/read");
    using Query = std::vector<QueryItem>;
    // A missing ref and an empty one are both left out of the query, but an empty path is still
    // sent. The ref comes before the path.
    EXPECT_EQ(codeRefPathQuery(std::nullopt, "src"), (Query{{"path", "src"}}));
    EXPECT_EQ(codeRefPathQuery("", "src"), (Query{{"path", "src"}}));
    EXPECT_EQ(codeRefPathQuery("main", ""), (Query{{"ref", "main"}, {"path", ""}}));
}

TEST(LiveBackendTest, DecodeFsListTable) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<DeviceListing> listing; // nullopt: malformed
    };
    using Entry = DeviceFileEntry;
    // A wrong overall shape, meaning no object, no text path or no list of entries, makes the
    // whole answer malformed. Inside the list the decoder is lenient: an element that is no object
    // or has no name is skipped, and a size of the wrong type is left out while its entry stays.
    // Fractions are cut toward zero, so 3.9 gives 3 and -2.5 gives -2. Flags count when they are a
    // JSON true; 1 and "yes" read as false.
    const Case cases[] = {
        {"entries an object", R"({"path":"/","entries":{}})", std::nullopt},
        {"path missing", R"({"entries":[]})", std::nullopt},
        {"path a number", R"({"path":1,"entries":[]})", std::nullopt},
        {"not an object", R"([1])", std::nullopt},
        {"empty", R"({"path":"/home","entries":[]})", DeviceListing{"/home", {}, false}},
        {"truncated as a number", R"({"path":"/","entries":[],"truncated":1})", DeviceListing{"/", {}, false}},
        {"truncated", R"({"path":"/","entries":[],"truncated":true})", DeviceListing{"/", {}, true}},
        {"a file with a fraction and a string is_dir",
         R"({"path":"/","entries":[{"name":"a","path":"/a","is_dir":"yes","size":3.9}]})",
         DeviceListing{"/", {Entry{"a", "/a", false, 3, std::nullopt}}, false}},
        {"a folder keeps no size", R"({"path":"/","entries":[{"name":"d","path":"/d","is_dir":true,"size":4096}]})",
         DeviceListing{"/", {Entry{"d", "/d", true, std::nullopt, std::nullopt}}, false}},
        {"skipped elements leave no gap",
         R"({"path":"/","entries":["x",{"path":"/n"},{"name":"b","path":"/b","size":"7"},{"name":"c","path":"/c","size":-2.5}]})",
         DeviceListing{"/", {Entry{"b", "/b", false, std::nullopt, std::nullopt}, Entry{"c", "/c", false, -2, std::nullopt}}, false}},
        {"a size beyond 64 bits is left out", R"({"path":"/","entries":[{"name":"h","path":"/h","size":1e300}]})",
         DeviceListing{"/", {Entry{"h", "/h", false, std::nullopt, std::nullopt}}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is parsed outside the check, so the error expected below comes from decoding
        // the listing and not from reading the JSON.
        const JSONValue answer = JSONValue::parse(c.answer);
        if (c.listing) {
            EXPECT_EQ(decodeFsList(answer), *c.listing);
        } else {
            EXPECT_EQ(keloErrorOf([&] { return decodeFsList(answer); }), KeloError::fabric("malformed fs.list answer"));
        }
    }
}

} // namespace
} // namespace KeloAPIKit
