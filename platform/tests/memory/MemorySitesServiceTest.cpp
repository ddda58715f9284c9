/*
 * Checks how the in-memory site service publishes and unpublishes, and above all how a site's
 * public slug comes about. The tests call publish or unpublish and then read the site back through
 * list, so both the answer and the stored state are compared. A slug is made when a site has none
 * yet; from then on the stored one wins over the name. Refused calls must leave the stored sites
 * as they were.
 */
#include "platform/memory/MemorySitesService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

struct SitesFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;

    // Lists afresh on each call, so a test sees the state as it is now. It needs a stored pair,
    // because list refuses without one, and an index past the end throws.
    KeloSite site(std::size_t index) { return sites->list().at(index); }

    // The base class is built first, so backend exists when this initializer asks it for the
    // service.
    std::shared_ptr<MemorySitesService> sites = backend.memorySites();
};

TEST(MemorySitesServiceTest, NothingAnswersWithoutAStoredPair) {
    SitesFixture fixture;
    fixture.store->clear();
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->list(); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->publish("site-2"); }), KeloError::unauthorized());
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->unpublish("site-1"); }), KeloError::unauthorized());
    // The same service object answers again once a pair is saved, so credentials are looked up per
    // call. The two reads then show that the refused publish and unpublish changed nothing.
    fixture.store->save(KeloTokens{"a", "r", 0});
    EXPECT_FALSE(fixture.site(1).published);
    EXPECT_TRUE(fixture.site(0).published);
}

TEST(MemorySitesServiceTest, PublishingGivesASlugFromTheNameKeptForever) {
    MemorySeed seed = MemorySeed::demo();
    seed.sites.at(1).name = "Launch page: Ünïcode  & more!";
    SitesFixture fixture(seed);

    const SiteUrls urls = fixture.sites->publish("site-2");
    // Each character that is no letter or number is one hyphen: nothing merged, nothing trimmed.
    const std::string slug = "launch-page--ünïcode----more-";
    EXPECT_EQ(urls, (SiteUrls{"site-2", slug, "https://kelo.app/s/" + slug, "https://kelo.app/sites/site-2/preview"}));
    EXPECT_TRUE(fixture.site(1).published);
    EXPECT_EQ(fixture.site(1).publicSlug, slug);

    EXPECT_EQ(fixture.sites->unpublish("site-2"), SitePublishState{false});
    const KeloSite unpublished = fixture.site(1);
    EXPECT_FALSE(unpublished.published);
    EXPECT_EQ(unpublished.publicSlug, slug);
    EXPECT_EQ(unpublished.pageCount, 1);
    EXPECT_EQ(unpublished.updatedDisplay, "Sep 15, 2026");

    // A renamed site keeps the slug it was given.
    fixture.backend.state()->withSeed([](MemorySeed& current) { current.sites.at(1).name = "Renamed"; });
    // Publishing goes by the stored slug, so the answer equals the first one even after an
    // unpublish and a rename.
    EXPECT_EQ(fixture.sites->publish("site-2"), urls);
}

TEST(MemorySitesServiceTest, ASlugIsMadeCharacterByCharacter) {
    struct Case {
        const char* name;
        std::string siteName, slug;
    };
    // The unit is the character a reader sees, not the code point. In the second row the space,
    // the two-code-point flag and the exclamation mark give three hyphens; the family of five code
    // points gives one.
    const Case cases[] = {
        {"a decomposed accent stays on its letter", "Cafe\u0301 Bar", "cafe\u0301-bar"},
        {"a flag is one character", "Go \U0001F1E9\U0001F1EA!", "go---"},
        {"a family emoji is one character", "A\U0001F468\u200D\U0001F469\u200D\U0001F467B", "a-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySeed seed = MemorySeed::demo();
        seed.sites.at(1).name = c.siteName;
        SitesFixture fixture(seed);
        EXPECT_EQ(fixture.sites->publish("site-2").publicSlug, c.slug);
    }
}

TEST(MemorySitesServiceTest, ASeededSlugIsKept) {
    SitesFixture fixture;
    EXPECT_EQ(fixture.sites->publish("site-1"),
              (SiteUrls{"site-1", "halvorne", "https://kelo.app/s/halvorne", "https://kelo.app/sites/site-1/preview"}));
}

TEST(MemorySitesServiceTest, ASiteWithoutPagesStaysUnpublishedButGetsItsSlugWhenUnpublished) {
    SitesFixture fixture;
    const KeloSite before = fixture.site(2);
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->publish("site-empty"); }), KeloError::rejected(422, "no_pages"));
    // The refusal comes before any slug is stored, so the whole site compares equal.
    EXPECT_EQ(fixture.site(2), before);

    // Unpublishing needs no pages and fills in a missing slug as well.
    EXPECT_EQ(fixture.sites->unpublish("site-empty"), SitePublishState{false});
    EXPECT_EQ(fixture.site(2).publicSlug, "untitled");
    EXPECT_FALSE(fixture.site(2).published);
}

TEST(MemorySitesServiceTest, AnUnknownSiteIsNotFound) {
    SitesFixture fixture;
    const std::vector<KeloSite> before = fixture.sites->list();
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->publish("site-9"); }), KeloError::rejected(404, "not_found"));
    // Ids match by exact case, so this does not find site-1.
    EXPECT_EQ(keloErrorOf([&] { fixture.sites->unpublish("SITE-1"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(fixture.sites->list(), before);
}

} // namespace
} // namespace KeloAPIKit
