// The three small live services of the workspace: members, notifications and search.

#include "platform/documents/LiveMembersService.hpp"
#include "platform/documents/LiveNotificationsService.hpp"
#include "platform/documents/LiveSearchService.hpp"
#include "platform/testing/RouteCheck.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace LiveWorkspaceServicesTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::RouteCheck;

// Each row makes the service it calls from the client.
using Case = KeloAPIKitTest::RouteCase<std::shared_ptr<KeloHTTPClient>>;

// Input is treated differently from the presentations list: notification limits of 500 and 0 go
// out unclamped, and a search text keeps its spaces, so " a " becomes %20a%20. An empty types text
// is dropped, and the comma in "doc,task" is encoded, which keeps it one value. Marking all as
// read accepts an empty body as well as an object.
TEST(LiveWorkspaceServicesTest, EachOperationIsOneRequestOnItsRoute) {
    // One table serves three service types, so the rows share the client as their parameter type.
    const Case cases[] = {
        {"members, in the server's order", "GET", "/api/members",
         R"({"members":[{"id":"u2","name":"Bo"},{"id":"u1","is_self":true}]})",
         [](auto client) {
             // The answer puts u2 before u1, and sorting by id would swap them. The first member
             // has no is_self and the second no name, so both fields may be absent.
             const auto members = LiveMembersService(client).list();
             // Returns from this lambda alone, which works because the lambda returns nothing; it
             // guards the indexing below.
             ASSERT_EQ(members.size(), 2u);
             EXPECT_EQ(members[0].name, "Bo");
             EXPECT_TRUE(members[1].isSelf);
         },
         {"GET", "/api/members"}},
        {"notifications, the limit as given", "GET", "/api/notifications",
         R"({"notifications":[],"unread_count":4,"unread_by_workspace":{"w1":4}})",
         [](auto client) { EXPECT_EQ(LiveNotificationsService(client).list(500).unreadCount, 4); },
         {"GET", "/api/notifications?limit=500"}},
        {"notifications with a limit of 0, not clamped", "GET", "/api/notifications", "{}",
         [](auto client) { LiveNotificationsService(client).list(0); }, {"GET", "/api/notifications?limit=0"}},
        {"mark one read, an empty answer", "POST", "/api/notifications/n%2F1/read", "",
         [](auto client) { LiveNotificationsService(client).markRead("n/1"); },
         {"POST", "/api/notifications/n%2F1/read"}},
        {"mark all read, an empty answer", "POST", "/api/notifications/read-all", "",
         [](auto client) { LiveNotificationsService(client).markAllRead(); }, {"POST", "/api/notifications/read-all"}},
        {"mark all read, an object answer", "POST", "/api/notifications/read-all", R"({"ok":true})",
         [](auto client) { LiveNotificationsService(client).markAllRead(); }, {"POST", "/api/notifications/read-all"}},
        {"search with q alone, an empty types text", "GET", "/api/search", R"({"results":[]})",
         [](auto client) { LiveSearchService(client).search("mix bus", "", std::nullopt); },
         {"GET", "/api/search?q=mix%20bus"}},
        {"search with q, types and limit in order", "GET", "/api/search", R"({"results":[]})",
         [](auto client) { LiveSearchService(client).search("a", "doc,task", 5); },
         {"GET", "/api/search?q=a&types=doc%2Ctask&limit=5"}},
        {"search sends q untrimmed and without a limit when none is given", "GET", "/api/search",
         R"({"results":[]})", [](auto client) { LiveSearchService(client).search(" a ", std::nullopt, std::nullopt); },
         {"GET", "/api/search?q=%20a%20"}},
    };
    for (const Case& row : cases)
        KeloAPIKitTest::runRouteCase(row);
}

// Four results go in and two come out: "hologram" is no known kind and the last entry has no kind
// at all. Both are skipped without an error, and the others keep their order. The task carries
// task_id in place of id, and its hit must still have the id t1.
TEST(LiveWorkspaceServicesTest, SearchLeavesOutHitsOfKindsItDoesNotKnow) {
    RouteCheck check("GET", "/api/search",
                     FakeAnswer::json(200, R"({"results":[{"kind":"doc","id":"d1","title":"Spec"},
                                                          {"kind":"hologram","id":"h1"},
                                                          {"kind":"task","task_id":"t1","name":"Print"},
                                                          {"id":"x"}]})"));
    const auto hits = LiveSearchService(check.client()).search("a", std::nullopt, std::nullopt);
    // With fewer than two hits the indexing below would read past the end.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, "d1");
    EXPECT_EQ(hits[1].id, "t1");
}

// Answers that do not decode and rejections by the server both reach the caller as a KeloError. A
// decoding text starts with the path to the bad value, such as members.[0].id for the first
// member. At the top level that path is empty, which is why " is not Dictionary" begins with a
// space.
TEST(LiveWorkspaceServicesTest, FailuresReachTheCallerUnchanged) {
    struct Failure {
        const char* name;
        std::string method, path;
        FakeAnswer answer;
        // Takes the client because each row runs against a new check, and the service has to be
        // made from that one.
        std::function<void(const std::shared_ptr<KeloHTTPClient>&)> call;
        KeloError error;
    };
    const Failure cases[] = {
        {"members without the envelope", "GET", "/api/members", FakeAnswer::json(200, "[]"),
         [](auto client) { LiveMembersService(client).list(); }, KeloError::decoding(" is not Dictionary")},
        {"a member of the wrong type", "GET", "/api/members", FakeAnswer::json(200, R"({"members":[{"id":1}]})"),
         [](auto client) { LiveMembersService(client).list(); }, KeloError::decoding("members.[0].id is not String")},
        {"a refused mark", "POST", "/api/notifications/n1/read", FakeAnswer::error(404, "not_found"),
         [](auto client) { LiveNotificationsService(client).markRead("n1"); }, KeloError::rejected(404, "not_found")},
        {"a search without a text", "GET", "/api/search", FakeAnswer::error(400, "q_required"),
         [](auto client) { LiveSearchService(client).search("", std::nullopt, std::nullopt); },
         KeloError::rejected(400, "q_required")},
    };
    for (const Failure& row : cases) {
        SCOPED_TRACE(row.name);
        RouteCheck check(row.method, row.path, row.answer);
        const auto error = KeloAPIKitTest::keloErrorOf([&] { row.call(check.client()); });
        // The error is empty when the call succeeded, so its text may be read only after the test
        // for a value.
        EXPECT_EQ(error, row.error) << (error ? error->text() : "no error");
        // One request in each row shows that a failed call is not repeated, and that an empty
        // search text is still sent: q_required is the server's refusal, not the service's.
        EXPECT_EQ(check.platform.server.requests().size(), 1u);
    }
}

} // namespace LiveWorkspaceServicesTests
} // namespace KeloAPIKit
