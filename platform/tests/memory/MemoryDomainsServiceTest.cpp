/*
 * Pins how the in-memory domains service adds, lists and removes domains, each test working on a
 * fixture of its own. An add cleans up what was typed, refuses bad or taken names, and otherwise
 * appends a pending entry and returns the whole list. Ids come from a counter in the backend's
 * state, so the tests also watch which number comes next. Refusals arrive as thrown errors, which
 * the tests catch and compare as values.
 */
#include "platform/memory/MemoryDomainsService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

struct DomainsFixture : MemoryBackendFixture {
    // The base class is constructed before this initializer runs, so backend is ready to be asked
    // for the service.
    std::shared_ptr<MemoryDomainsService> domains = backend.memoryDomains();
};

TEST(MemoryDomainsServiceTest, NothingAnswersWithoutAStoredPair) {
    DomainsFixture fixture;
    fixture.store->clear();
    EXPECT_EQ(keloErrorOf([&] { fixture.domains->list(); }), KeloError::unauthorized());
    // The name is malformed and the id below is unknown, yet unauthorized must win over the 400
    // and 404 they would otherwise earn.
    EXPECT_EQ(keloErrorOf([&] { fixture.domains->add("not a domain"); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { fixture.domains->remove("nowhere"); }), KeloError::unauthorized());
}

TEST(MemoryDomainsServiceTest, AConnectedNameIsStoredNormalisedAndPendingAtTheEnd) {
    DomainsFixture fixture;
    const std::vector<KeloDomain> seeded = fixture.domains->list();
    ASSERT_EQ(seeded.size(), 2u);

    const std::vector<KeloDomain> after = fixture.domains->add("  HTTPS://www.Tide-Times.Example./about?x=1\n");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::vector<KeloDomain>(after.begin(), after.begin() + 2), seeded);
    KeloDomain expected;
    expected.id = "dom-101";
    expected.domainName = "tide-times.example";
    expected.status = "pending";
    expected.certStatus = "none";
    EXPECT_EQ(after.back(), expected);
    EXPECT_EQ(fixture.domains->list(), after);
}

TEST(MemoryDomainsServiceTest, RefusedNamesLeaveTheListAsItWas) {
    DomainsFixture fixture;
    const std::vector<KeloDomain> before = fixture.domains->list();
    struct Case {
        const char* name;
        std::string typed;
        KeloError refusal;
    };
    // Malformed names get 400 and names in use get 409. DNS allows 63 characters in a label, so 64
    // is the first length over.
    const Case cases[] = {
        {"no dot", "localhost", KeloError::rejected(400, "invalid_domain")},
        {"a label of 64 characters", std::string(64, 'a') + ".example", KeloError::rejected(400, "invalid_domain")},
        {"a port", "tide.example:8080", KeloError::rejected(400, "invalid_domain")},
        {"only a scheme", "https://", KeloError::rejected(400, "invalid_domain")},
        {"taken by another account", "taken.halvorne-rival.example", KeloError::rejected(409, "domain_already_connected")},
        {"listed already, typed another way", "http://www.LAUNCH.halvorne.example/",
         KeloError::rejected(409, "domain_already_connected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] { fixture.domains->add(c.typed); }), c.refusal);
        EXPECT_EQ(fixture.domains->list(), before);
    }
    // A new state's first id ends in 101, so six refusals must not have moved the counter.
    EXPECT_EQ(fixture.backend.state()->nextId("x"), "x-101");
}

TEST(MemoryDomainsServiceTest, ARemovedDomainCanBeConnectedAgainUnderANewId) {
    DomainsFixture fixture;
    EXPECT_EQ(keloErrorOf([&] { fixture.domains->remove("dom-404"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(fixture.domains->list().size(), 2u);

    fixture.domains->remove("dom-2");
    const std::vector<KeloDomain> left = fixture.domains->list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "dom-1");

    const std::vector<KeloDomain> again = fixture.domains->add("launch.halvorne.example");
    ASSERT_EQ(again.size(), 2u);
    // The freed "dom-2" is not reused.
    EXPECT_EQ(again[1].id, "dom-101");
    EXPECT_EQ(again[1].status, "pending");
    EXPECT_EQ(fixture.domains->add("other.halvorne.example").back().id, "dom-102");
}

} // namespace
} // namespace KeloAPIKit
