/*
 * Checks the account service at the level of HTTP, with a real client talking to a fake platform
 * server. A table of calls fixes the method, path, headers and JSON body of the requests and the
 * decoding of their answers. Two further tests cover values refused before a request is made and
 * answers that lack required fields.
 */
#include "platform/account/LiveAccountService.hpp"
#include "platform/testing/PlatformFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveAccountServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::PlatformFixture;

// One row of the table: the call to make, the request it must produce and the answer the server
// gives. Checks on the decoded result sit inside the call itself.
struct Route {
    const char* name;
    std::function<void(AccountService&)> call;
    const char* method;
    const char* path;
    std::string answer;
    std::optional<std::string> body; ///< as JSON; nullopt: no body at all
};

TEST(LiveAccountServiceTest, EveryRouteMethodHeaderSetAndBody) {
    PlatformFixture platform;
    // The pair is stored up front because all routes in the table are expected to carry its access
    // token as a bearer header.
    platform.storeIssued({"access", "refresh", 1900000000});
    LiveAccountService account(platform.client);
    // The profile edits show that an absent value is left out of the body, so the name-only edit
    // has no username key. Display names go as typed, blanks included. Docs locations are not
    // limited to known words: archive is sent and read back as it is.
    const Route routes[] = {
        {"profile", [](AccountService& a) { EXPECT_EQ(a.profile(), (AccountProfile{"a@b", "ann", {}})); }, "GET", "/api/account",
         R"({"email":"a@b","username":"ann"})", std::nullopt},
        {"theme", [](AccountService& a) { EXPECT_EQ(a.theme().preference, "dark"); }, "GET", "/api/me/theme",
         R"({"preference":"dark"})", std::nullopt},
        {"set theme", [](AccountService& a) { a.setTheme("system"); }, "POST", "/api/me/theme", "", R"({"preference":"system"})"},
        {"profile edit, nothing", [](AccountService& a) { a.updateProfile(std::nullopt, std::nullopt); }, "POST",
         "/api/me/profile", "{}", "{}"},
        {"profile edit, name only", [](AccountService& a) { a.updateProfile(std::nullopt, " Ann "); }, "POST", "/api/me/profile",
         "{}", R"({"display_name":" Ann "})"},
        {"profile edit, both", [](AccountService& a) { a.updateProfile("", "A"); }, "POST", "/api/me/profile", "{}",
         R"({"username":"","display_name":"A"})"},
        {"support",
         [](AccountService& a) {
             EXPECT_EQ(a.submitSupportRequest("Dropouts", "billing", "It stops.\nTwice."),
                       (std::vector<SupportRequest>{{"s1", "Dropouts", "billing", "open", "2024-05-17T10:00:00Z"}}));
         },
         "POST", "/api/support",
         R"({"requests":[{"id":"s1","subject":"Dropouts","category":"billing","status":"open","created_at":"2024-05-17T10:00:00Z"}]})",
         R"({"subject":"Dropouts","category":"billing","message":"It stops.\nTwice."})"},
        {"docs settings", [](AccountService& a) { EXPECT_TRUE(a.docsSettings().isCurrent()); }, "GET", "/api/me/settings/docs",
         "{}", std::nullopt},
        {"docs location", [](AccountService& a) { EXPECT_TRUE(a.setDocsLocation("inbox").isInbox()); }, "PUT",
         "/api/me/settings/docs", R"({"new_location":"inbox"})", R"({"new_location":"inbox"})"},
        {"any other word", [](AccountService& a) { EXPECT_EQ(a.setDocsLocation("archive").newLocation, "archive"); }, "PUT",
         "/api/me/settings/docs", R"({"new_location":"archive"})", R"({"new_location":"archive"})"},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        platform.server.answer(route.method, route.path, FakeAnswer::json(200, route.answer));
        // The server's log grows over the whole table, so the check is on the difference: exactly
        // one new request per call, with no retry or extra read.
        const std::size_t before = platform.server.requests().size();
        route.call(account);
        const auto log = platform.server.requests();
        // Has to be an ASSERT, since the lines below take the last entry as the request of this
        // call.
        ASSERT_EQ(log.size(), before + 1);
        const auto& request = log.back();
        EXPECT_EQ(request.method, route.method);
        EXPECT_EQ(request.target, route.path);
        EXPECT_EQ(request.header("Authorization"), "Bearer access");
        EXPECT_EQ(request.header("Accept"), "application/json");
        if (route.body) {
            // Compares the full set of header names, so a header added by accident fails the test
            // as well as a missing one.
            EXPECT_EQ(request.headerNames(),
                      (std::vector<std::string>{"accept", "authorization", "content-length", "content-type", "host"}));
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            // Both sides are parsed first, so the order of keys and the spacing do not matter. The
            // raw body is printed if they differ.
            EXPECT_EQ(JSONValue::parse(request.body), JSONValue::parse(*route.body)) << request.body;
        } else {
            // A request without a body must not announce one, hence no content-length or
            // content-type.
            EXPECT_EQ(request.headerNames(), (std::vector<std::string>{"accept", "authorization", "host"}));
        }
    }
}

// Values are checked before sending and are neither trimmed nor changed in case: "System" and
// "dark " are refused although "system" and "dark" are valid. The error equals a 400 rejection
// from the server, so callers need only one way of handling it.
TEST(LiveAccountServiceTest, RefusedValuesNeverReachTheServer) {
    PlatformFixture platform;
    LiveAccountService account(platform.client);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"invalid_preference", [&] { account.setTheme("System"); }},
        {"invalid_preference", [&] { account.setTheme("dark "); }},
        {"invalid_location", [&] { account.setDocsLocation(""); }},
        {"invalid_location", [&] { account.setDocsLocation("two words"); }},
        {"invalid_location", [&] { account.setDocsLocation("inbox\n"); }},
    };
    for (const auto& [code, call] : calls) {
        SCOPED_TRACE(code);
        try {
            call();
            // Without this line a call that accepted the value would pass unnoticed, since the
            // check sits in the catch block.
            ADD_FAILURE() << "accepted";
        } catch (const KeloError& error) {
            EXPECT_EQ(error, KeloError::rejected(400, code));
        }
    }
    EXPECT_TRUE(platform.server.requests().empty());
}

TEST(LiveAccountServiceTest, AnswersOfTheWrongShapeAreDecodingErrors) {
    PlatformFixture platform;
    LiveAccountService account(platform.client);
    // The email is missing here, and the list of requests in the answer below. Both come with
    // status 200, so the error can only stem from reading the body.
    platform.server.answer("GET", "/api/account", FakeAnswer::json(200, R"({"username":"ann"})"));
    platform.server.answer("POST", "/api/support", FakeAnswer::json(200, "{}"));
    for (const auto& call : std::vector<std::function<void()>>{[&] { account.profile(); },
                                                                [&] { account.submitSupportRequest("s", "c", "m"); }}) {
        try {
            call();
            ADD_FAILURE() << "decoded";
        } catch (const KeloError& error) {
            // Only the kind is compared, which leaves the wording of the decoding error free to
            // change.
            EXPECT_EQ(error.kind(), KeloError::Kind::decoding);
        }
    }
}

} // namespace LiveAccountServiceTests
} // namespace KeloAPIKit
