/*
 * Checks which seeded records a search finds, in what order, and how types, limit and sign-in
 * steer it. A table of cases compares the hits as short strings, and later checks look at single
 * hits for their title and detail. The service reads the state it shares with the fixture at the
 * time of the call, so a file uploaded or a document added after its construction is found too.
 */
#include "platform/memory/MemorySearchService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryFilesService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

namespace KeloAPIKit {
namespace MemorySearchServiceTests {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

// "kind:id" of each hit.
std::vector<std::string> lines(const std::vector<SearchHit>& hits) {
    std::vector<std::string> found;
    // A hit must have its kind set, because it is dereferenced without a check.
    for (const SearchHit& hit : hits) found.push_back(std::string(SearchHit::rawValue(*hit.kind)) + ":" + hit.id);
    return found;
}

TEST(MemorySearchServiceTest, KindsComeInTheirFixedOrderAndMatchTheirFields) {
    MemoryServiceFixture fixture;
    MemorySearchService search(fixture.state, fixture.credentials);
    // The upload comes before the table runs and gets "f-101", which the expected hits name. It
    // shares "launch" with a document and a conversation, so one query can show the order of three
    // kinds.
    MemoryFilesService(fixture.state, fixture.credentials).upload("Launch stems.zip", "application/zip", "z");
    struct Case {
        const char* name;
        std::string query;
        std::optional<std::string> types;
        std::vector<std::string> expected;
    };
    // An empty types value means documents and tasks: "launch" then yields doc-2 alone, although a
    // conversation and a file match as well.
    const Case cases[] = {
        {"documents and tasks by default", "launch", {}, {"doc:doc-2"}},
        {"a device name alone finds nothing by default", "mini-1", {}, {}},
        {"devices when asked", "mini-1", "devices", {"device:d-mini"}},
        {"the order is fixed, not the list's", "launch", "messages,files,docs",
         {"doc:doc-2", "message:c-launch", "file:f-101"}},
        {"upper case finds lower case", "PRICING", "docs", {"doc:doc-1"}},
        {"a leading space is part of the query", " tiers", "docs", {"doc:doc-1"}},
        {"task names", "icon set", "tasks", {"task:t-5"}},
        {"an app by its description", "gallery", "apps", {"app:a-1"}},
        {"an app by its display name", "repair app", "apps", {"app:a-2"}},
        {"a conversation by its snippet", "pricing v4", "messages", {"message:c-tobin"}},
        {"everything", "pricing", "all", {"doc:doc-1", "message:c-tobin"}},
    };
    // All cases fail at the same line, so the trace is what tells which one it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(search.search(c.query, c.types, std::nullopt)), c.expected);
    }
    const auto apps = search.search("art-show", "apps", std::nullopt);
    // Asserted rather than expected, because apps[0] must exist for the checks after it.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].title, "art-show-portal"); // no display name
    EXPECT_EQ(apps[0].detail, "Gallery submissions");
    const auto tasks = search.search("device agents", "tasks", std::nullopt);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].detail, "deploy");
}

TEST(MemorySearchServiceTest, TypesAreCheckedFirstAndTheLimitCutsTheList) {
    MemoryServiceFixture fixture;
    MemorySearchService search(fixture.state, fixture.credentials);
    // An empty query finds nothing, yet it does not skip the check of the types: one unknown name
    // in the list rejects the whole search with 400.
    EXPECT_TRUE(search.search("", "docs", std::nullopt).empty());
    EXPECT_EQ(keloErrorOf([&] { return search.search("", "docs,notes", std::nullopt); }),
              KeloError::rejected(400, "invalid_types"));
    // Sixty matches exceed both the default limit of 50 and the explicit 55, so each cut is
    // visible. The query matches the title, as the content is just the letter c, 200 times, which
    // is long enough to show the detail being cut to 80.
    fixture.state->withSeed([](MemorySeed& seed) {
        for (int i = 0; i < 60; ++i) {
            DocDetail doc;
            doc.id = fmt::format("doc-n{}", i);
            doc.title = "Needle";
            doc.content = std::string(200, 'c');
            seed.docs.push_back(doc);
        }
    });
    EXPECT_EQ(search.search("needle", {}, std::nullopt).size(), 50u);
    EXPECT_EQ(search.search("needle", {}, 55).size(), 55u);
    // Zero and negative limits give an empty list, not an error and not the default.
    EXPECT_TRUE(search.search("needle", {}, 0).empty());
    EXPECT_TRUE(search.search("needle", {}, -3).empty());
    EXPECT_EQ(search.search("needle", {}, 1).at(0).detail, std::string(80, 'c'));
    EXPECT_EQ(search.search("pricing", "docs", 1).at(0).detail, "# Pricing v4\n\nThree tiers.");

    // Sign-in is checked before the types: both are bad here, and unauthorized wins.
    MemorySearchService signedOut(fixture.state, fixture.signedOut);
    EXPECT_EQ(keloErrorOf([&] { return signedOut.search("x", "nonsense", 1); }), KeloError::unauthorized());
}

} // namespace MemorySearchServiceTests
} // namespace KeloAPIKit
