/*
 * Checks how documents are picked, ordered and cut for the home page and for search. Tests append
 * hand-made documents to the seeded ones through ListsFixture, then compare the ids that home or
 * search returns, in order. Stamps are fixed text, and the fixture's clock starts at
 * 2026-09-13T08:00:00Z, which decides what falls inside a search window and how a move or an open
 * is stamped. The last test skips the service and hands searchDocs a seed of its own with one
 * document.
 */
#include "platform/memory/MemoryDocLists.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryDocsService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

namespace KeloAPIKit {
namespace MemoryDocListsTests {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

// Sets neither slug nor docType. The defaults describe an ordinary unfiled document made by the
// user, which the home page shows without being asked for agent material.
DocDetail doc(std::string id, std::string title, std::string content, std::optional<std::string> updatedAt,
              std::optional<std::string> folder = std::nullopt, bool important = false,
              std::optional<std::string> createdBy = "user") {
    DocDetail made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.content = std::move(content);
    made.updatedAt = std::move(updatedAt);
    made.folderId = std::move(folder);
    made.isImportant = important;
    made.createdByKind = std::move(createdBy);
    return made;
}

// Works for row types that have an id, such as home and search rows. It keeps their order, so
// comparing the result checks sorting too.
template <class Row> std::vector<std::string> ids(const std::vector<Row>& rows) {
    std::vector<std::string> found;
    for (const Row& row : rows) found.push_back(row.id);
    return found;
}

struct ListsFixture : MemoryServiceFixture {
    MemoryDocsService docs{state, credentials};

    void add(DocDetail made) {
        state->withSeed([&](MemorySeed& seed) { seed.docs.push_back(std::move(made)); });
    }
    DocSearchPage search(std::string q, std::function<void(DocSearchQuery&)> set = {}) {
        DocSearchQuery query;
        query.q = std::move(q);
        // Set before the caller's changes so that a case can override it. An empty std::function
        // would throw when called, hence the test below.
        query.limit = 50;
        if (set) set(query);
        return docs.search(query);
    }
};

TEST(MemoryDocListsTest, TheHomeLeavesAgentMaterialOutUnlessAskedFor) {
    ListsFixture fixture;
    // doc-plan is the user's own but lies in a folder of the agent's, and doc-agent is unfiled but
    // made by the agent. Either reason alone keeps a document out of home(false).
    fixture.add(doc("doc-plan", "Plan", "", "2026-09-13T09:00:00Z", "f-keloy-plans", true));
    fixture.add(doc("doc-agent", "Agent", "", "2026-09-13T10:00:00Z", std::nullopt, true, "agent"));
    fixture.add(doc("doc-old", "Old", "", "2026-01-01T00:00:00Z", "f-reports", true));

    EXPECT_EQ(ids(fixture.docs.home(false).starred), (std::vector<std::string>{"doc-1", "doc-old"}));
    EXPECT_EQ(ids(fixture.docs.home(true).starred),
              (std::vector<std::string>{"doc-agent", "doc-plan", "doc-1", "doc-old"}));
    EXPECT_EQ(ids(fixture.docs.home(false).recent), (std::vector<std::string>{"doc-1", "doc-2", "doc-old"}));
    for (const Folder& folder : fixture.docs.home(false).suggestedFolders) EXPECT_NE(folder.id.substr(0, 7), "f-keloy");

    // Moved out of the agent's tree (which stamps it), the user's plan is listed first.
    fixture.advance(std::chrono::hours(1));
    // doc-1 carries the starting time as its stamp, so without the hour just added the moved plan
    // would only tie with it.
    fixture.docs.moveToFolder("doc-plan", "f-reports");
    EXPECT_EQ(ids(fixture.docs.home(false).starred).front(), "doc-plan");
}

TEST(MemoryDocListsTest, TheRecentListKeepsTheNewestThirty) {
    ListsFixture fixture;
    // Days run from 1 to 28 and then from 1 to 12 again. The newest thirty are one document for
    // each of days 28 to 13, which makes 16, and two for each of days 12 to 6, which makes 14, so
    // the list ends at 6 October.
    for (int i = 0; i < 40; ++i) fixture.add(doc(fmt::format("doc-x{:02}", i), "X", "", fmt::format("2026-10-{:02}T00:00:00Z", i % 28 + 1)));
    const auto recent = fixture.docs.home(false).recent;
    ASSERT_EQ(recent.size(), 30u);
    EXPECT_EQ(recent.front().updatedAt, "2026-10-28T00:00:00Z");
    EXPECT_EQ(recent.back().updatedAt, "2026-10-06T00:00:00Z");
    for (const auto& row : recent) EXPECT_EQ(row.openedAt, std::nullopt);
    // doc-x27 is the one document of 28 October and so the first row. Getting it stamps the open
    // time and leaves it in front.
    fixture.docs.get("doc-x27");
    EXPECT_EQ(fixture.docs.home(false).recent.front().openedAt, "2026-09-13T08:00:00Z");
}

TEST(MemoryDocListsTest, SearchPutsTitleMatchesFirstAndFiltersAsAsked) {
    ListsFixture fixture;
    fixture.add(doc("doc-title", "Tide tables", "nothing here", "2026-09-01T00:00:00Z", "f-reports"));
    fixture.add(doc("doc-body", "Notes", "the TIDE turns at six", "2026-09-12T00:00:00Z"));
    fixture.add(doc("doc-undated", "Tide undated", "", std::nullopt));

    const DocSearchPage page = fixture.search("  tide\n");
    EXPECT_EQ(page.query, "tide");
    // doc-body is the newest but matches in its text, so both title matches precede it. Between
    // those two, the one without a stamp comes last.
    EXPECT_EQ(ids(page.results), (std::vector<std::string>{"doc-title", "doc-undated", "doc-body"}));
    EXPECT_EQ(page.results[0].score, 1.0);
    EXPECT_EQ(page.results[0].folderName, "Reports");
    EXPECT_EQ(page.results[0].wireKind, "doc");
    EXPECT_EQ(page.results[2].score, 0.5);

    struct Case {
        const char* name;
        std::function<void(DocSearchQuery&)> set;
        std::vector<std::string> expected;
    };
    // Windows count back from 13 September, 08:00: doc-title, a little over 12 days old, misses
    // the week but falls in the month, and doc-undated fits neither. The folder id "unfiled" has
    // no special meaning in search, so it finds nothing although two of the matches have no
    // folder.
    const Case cases[] = {
        {"limit 0 is one", [](DocSearchQuery& q) { q.limit = 0; }, {"doc-title"}},
        {"the week before now", [](DocSearchQuery& q) { q.modified = DocModifiedWindow::week; }, {"doc-body"}},
        {"the month before now", [](DocSearchQuery& q) { q.modified = DocModifiedWindow::month; },
         {"doc-title", "doc-body"}},
        {"one folder", [](DocSearchQuery& q) { q.folderID = "f-reports"; }, {"doc-title"}},
        {"unfiled means nothing here", [](DocSearchQuery& q) { q.folderID = "unfiled"; }, {}},
        {"sheets only", [](DocSearchQuery& q) { q.kind = DocKind::sheet; }, {}},
        {"starred only", [](DocSearchQuery& q) { q.starred = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(fixture.search("tide", c.set).results), c.expected);
    }
    // The query is trimmed before it is checked, so blanks alone count as no query.
    EXPECT_EQ(keloErrorOf([&] { return fixture.search(" \n\t"); }), KeloError::rejected(400, "q_required"));
}

TEST(MemoryDocListsTest, SearchFoldsCaseBeyondASCIIAndCutsSnippets) {
    ListsFixture fixture;
    fixture.add(doc("doc-ete", "Été", "", "2026-09-01T00:00:00Z"));
    fixture.add(doc("doc-kelvin", "Cold", "300 \u212A outside", "2026-09-01T00:00:00Z")); // the Kelvin sign
    std::string long_;
    for (int i = 0; i < 1000; ++i) long_ += i % 2 ? "e\u0301" : "x"; // 1,000 characters, 2,000 bytes
    fixture.add(doc("doc-long", "Long", long_, "2026-09-01T00:00:00Z"));

    EXPECT_EQ(ids(fixture.search("ÉTÉ").results), (std::vector<std::string>{"doc-ete"}));
    // The Kelvin sign folds to a plain k, so an ASCII query finds it.
    EXPECT_EQ(ids(fixture.search("300 k").results), (std::vector<std::string>{"doc-kelvin"}));
    const DocSearchPage longPage = fixture.search("long");
    ASSERT_EQ(longPage.results.size(), 1u);
    // The text alternates x, one byte, with an accented e of three bytes in two code points, so
    // 400 characters take 200 + 600 = 800 bytes. Cutting at 400 code points would leave 533 bytes.
    EXPECT_EQ(longPage.results[0].snippet->size(), 800u); // 400 characters
    EXPECT_EQ(fixture.search("cold").results.at(0).snippet, "300 \u212A outside");
    for (int i = 0; i < 60; ++i) fixture.add(doc(fmt::format("doc-n{}", i), "Needle", "", "2026-09-01T00:00:00Z"));
    // A limit of 100 is cut to 50, so ten of the sixty matches are left out.
    EXPECT_EQ(fixture.search("needle", [](DocSearchQuery& q) { q.limit = 100; }).results.size(), 50u);
}

TEST(MemoryDocListsTest, ContentMatchesAnywhereWhateverTheCase) {
    struct Case {
        const char* content;
        const char* query;
        bool found;
    };
    // Finding aab in aaab requires a new start inside a partial match that failed. Case folds
    // outside ASCII as well, so the bytes C3 89 match C3 A9, but accents count: cafe doesn't find
    // the accented word.
    const Case cases[] = {
        {"aaab", "aab", true},          {"xAaB", "AAB", true},       {"ab", "abc", false},
        {"abc", "C", true},             {"Cab", "c", true},          {"abcabd", "abd", true},
        {"abcabc", "abd", false},       {"mix\nbus", "x\nb", true}, {"TAB\tx", "b\tX", true},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9T", true}, {"caf\xc3\xa9", "cafe", false}, {"aaaaaaaaab", "aaab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " / " + c.query);
        MemorySeed seed;
        // The title contains none of the queries, so a hit must come from the content.
        seed.docs.push_back(doc("doc-x", "Untitled", c.content, "2026-09-01T00:00:00Z"));
        DocSearchQuery query;
        query.q = c.query;
        query.limit = 5;
        EXPECT_EQ(MemoryDocLists::searchDocs(seed, query, MemoryServiceFixture::start).size(), c.found ? 1u : 0u);
    }
}

} // namespace MemoryDocListsTests
} // namespace KeloAPIKit
