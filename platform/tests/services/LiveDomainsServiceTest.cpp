/*
 * Checks how the domain service cleans a typed address, which names it refuses by itself and how
 * it passes on a refusal from the server. The table rows compare the request sent and the list
 * decoded from the answer. The refusal tests use a PlatformFixture directly, so that they can
 * examine the KeloError and count the requests that reached the server.
 */
#include "platform/services/LiveDomainsService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

LiveDomainsService domains(PlatformFixture& platform) { return LiveDomainsService(platform.client); }

std::string names(const std::vector<KeloDomain>& list) {
    std::string text;
    for (const KeloDomain& domain : list)
        text += domain.id + "=" + domain.domainName + ",";
    return text;
}

// Answers both list and add, so an add row returns example.com whatever was typed; what proves the
// cleaning is the posted body.
const char* domainsAnswer =
    R"({"domains":[{"id":"d1","domain_name":"example.com","status":"pending","cert_status":"none",
                    "dns_verified":false,"site_id":"s1"}]})";

TEST(LiveDomainsServiceTest, SendsEachCallAsItsOneRoute) {
    KeloAPIKitTest::expectRoutes({
        {"list",
         [](auto& p) { return names(domains(p).list()); },
         "GET",
         "/api/domains",
         {},
         std::nullopt,
         domainsAnswer,
         "d1=example.com,"},
        {"a typed address is sent as its bare name",
         [](auto& p) { return names(domains(p).add("  HTTPS://WWW.Example.COM./shop ", {})); },
         "POST",
         "/api/domains",
         {},
         R"({"domain":"example.com"})",
         domainsAnswer,
         "d1=example.com,"},
        {"www. before and dots after",
         [](auto& p) { return names(domains(p).add("www.example.com...")); },
         "POST",
         "/api/domains",
         {},
         R"({"domain":"example.com"})",
         domainsAnswer,
         "d1=example.com,"},
        {"a path after the name",
         [](auto& p) { return names(domains(p).add("example.com/shop/cart")); },
         "POST",
         "/api/domains",
         {},
         R"({"domain":"example.com"})",
         domainsAnswer,
         "d1=example.com,"},
        {"remove on the id's one segment",
         [](auto& p) { return domains(p).remove("a/b", {}), std::string("ok"); },
         "DELETE",
         "/api/domains/a%2Fb",
         {},
         std::nullopt,
         "",
         "ok"},
    });
}

TEST(LiveDomainsServiceTest, ANameNoPlatformWouldTakeIsRefusedUnsent) {
    // A DNS label holds at most 63 characters, so 64 is the shortest that is too long.
    const std::string longLabel(64, 'a');
    // The others fail for having no dot, no text, a hyphen at a label's edge, a letter outside
    // ASCII, a port or an empty label.
    const std::string typed[] = {"localhost", "", "   ", longLabel + ".com", "-mix.example", "mix-.example",
                                 "m\xC3\xBCsik.example", "example.com:8080", "a..example"};
    // One fixture serves the whole loop, so the final check that no request arrived covers each
    // name.
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    for (const std::string& name : typed) {
        SCOPED_TRACE(name);
        // The service builds this error itself, in the same form as a refusal by the server, so
        // callers handle both alike.
        EXPECT_EQ(keloErrorOf([&] { domains(platform).add(name, {}); }), KeloError::rejected(400, "invalid_domain"));
    }
    EXPECT_TRUE(platform.server.requests().empty());
}

TEST(LiveDomainsServiceTest, ATakenDomainIsTheServersRefusal) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("POST", "/api/domains",
                           KeloAPIKitTest::FakeAnswer::error(409, "domain_already_connected"));
    const auto failure = keloErrorOf([&] { domains(platform).add("example.com"); });
    // failure is dereferenced next, so the test must stop if add did not throw.
    ASSERT_TRUE(failure);
    // The server's code domain_already_connected is turned into a sentence for the user.
    EXPECT_EQ(failure->description(), "That domain is already connected.");
}

} // namespace
} // namespace KeloAPIKit
