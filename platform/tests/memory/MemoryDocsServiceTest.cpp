/*
 * Checks the in-memory documents service: lookup, paging, filters, versions, diffs, moves,
 * sharing, block edits and the events they announce. DocsFixture ties the service to a seeded
 * state holding doc-1 and doc-2. Tests look at the outcome from two sides: what the service
 * answers, and what withSeed, withRuntime and changesAfter show was stored or announced. The clock
 * stays at 2026-09-13T08:00:00Z until a test advances it, so stamps are exact and ties are common.
 * A get also records the open time, so reading a document can change a later listing sorted by
 * opening.
 */
#include "platform/memory/MemoryDocsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryFoldersService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"
#include "platform/testing/RunCommand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

struct DocsFixture : MemoryServiceFixture {
    MemoryDocsService docs{state, credentials};

    // Keeps the rows in page order, so comparing the result checks sorting as well as membership.
    std::vector<std::string> ids(const DocPage& page) const {
        std::vector<std::string> found;
        for (const DocSummary& row : page.docs) found.push_back(row.id);
        return found;
    }
    // Reads the seed directly, so the result is in stored order and includes documents a query
    // leaves out, such as sites.
    std::vector<std::string> storedIds() const {
        return state->withSeed([](const MemorySeed& seed) {
            std::vector<std::string> found;
            for (const DocDetail& doc : seed.docs) found.push_back(doc.id);
            return found;
        });
    }
    // Other settings keep their defaults; callers set sort, order or filters on the returned copy.
    DocListQuery queryOf(std::int64_t limit, std::optional<std::string> cursor = std::nullopt) const {
        DocListQuery query;
        query.limit = limit;
        query.cursor = std::move(cursor);
        return query;
    }
    // at throws for a document without history, so call this after a change of content or for a
    // document seeded with history.
    std::vector<DocHistoryEntry> storedHistory(const std::string& id) const {
        return state->withSeed([&](const MemorySeed& seed) { return seed.docHistory.at(id); });
    }
    // Maps version numbers to full texts and, like storedHistory, throws when the document has no
    // entry.
    std::map<std::int64_t, std::string> storedVersions(const std::string& id) const {
        return state->withSeed([&](const MemorySeed& seed) { return seed.docVersions.at(id); });
    }
};

TEST(MemoryDocsServiceTest, GetTakesIdOrSlugWhileUpdateAndShareTakeTheExactId) {
    DocsFixture fixture;
    EXPECT_EQ(fixture.docs.get("pricing-v4").id, "doc-1");
    EXPECT_EQ(fixture.docs.get("doc-1").id, "doc-1");
    // The slug that get accepts answers 404 in update and share, so a caller holding a slug must
    // fetch the document first and use its id.
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.update("pricing-v4", "T", std::nullopt); }),
              KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.share("pricing-v4", "public"); }),
              KeloError::rejected(404, "not_found"));
    // Slugs are compared with their case.
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.get("Pricing-V4"); }), KeloError::rejected(404, "not_found"));

    // A slug that equals another document's id: the earlier document in stored order wins.
    fixture.state->withSeed([](MemorySeed& seed) { seed.docs[0].slug = "doc-2"; });
    // Id and slug are tested document by document, so doc-1 matches by its slug before the scan
    // reaches doc-2 and its id. Looking through the ids first would answer doc-2 instead.
    EXPECT_EQ(fixture.docs.get("doc-2").id, "doc-1");
}

TEST(MemoryDocsServiceTest, PagesFollowTheirCursorsWithinTheClampedSize) {
    DocsFixture fixture;
    // Three more on top of the two seeded documents make the 5 that the table below counts on.
    for (const char* title : {"Three", "Four", "Five"}) fixture.docs.create(title, "x");
    // Serves as the reference order: a case names its expected page as a slice of it, by first and
    // count.
    const std::vector<std::string> all = fixture.ids(fixture.docs.query(fixture.queryOf(50)));
    ASSERT_EQ(all.size(), 5u);

    struct Case {
        const char* name;
        std::int64_t limit;
        std::optional<std::string> cursor;
        std::size_t first, count;
        std::optional<std::string> next;
    };
    // A cursor is the decimal offset of the next row and is given while rows remain: 0 + 2 gives
    // "2", while 3 + 2 reaches 5 and gives none. Text that doesn't parse, a negative number or one
    // too large for 64 bits falls back to offset 0, but a valid offset past the end gives an empty
    // page. A limit below 1 is raised to 1.
    const Case cases[] = {
        {"limit 0 is 1", 0, std::nullopt, 0, 1, "1"},
        {"a negative limit is 1", -7, std::nullopt, 0, 1, "1"},
        {"limit 500 is 50", 500, std::nullopt, 0, 5, std::nullopt},
        {"cursor 0", 2, "0", 0, 2, "2"},
        {"cursor 3 of 5", 2, "3", 3, 2, std::nullopt},
        {"a plus sign", 2, "+2", 2, 2, "4"},
        {"letters start over", 2, "abc", 0, 2, "2"},
        {"a negative cursor starts over", 2, "-2", 0, 2, "2"},
        {"past the end", 2, "9", 5, 0, std::nullopt},
        {"beyond 64 bits starts over", 2, "99999999999999999999", 0, 2, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocPage page = fixture.docs.query(fixture.queryOf(c.limit, c.cursor));
        // In the past-the-end row first is 5 and count 0, which makes an empty range at the end of
        // the vector.
        const std::vector<std::string> expected(all.begin() + static_cast<std::ptrdiff_t>(c.first),
                                                all.begin() + static_cast<std::ptrdiff_t>(c.first + c.count));
        EXPECT_EQ(fixture.ids(page), expected);
        // Total counts the matches before paging, so it is 5 even for an empty page.
        EXPECT_EQ(page.total, 5);
        EXPECT_EQ(page.hasMore, c.next.has_value());
        EXPECT_EQ(page.nextCursor, c.next);
    }
    // list is the same query with only cursor, type and limit.
    EXPECT_EQ(fixture.docs.list("1", std::nullopt, 2), fixture.docs.query(fixture.queryOf(2, "1")));
}

TEST(MemoryDocsServiceTest, QueriesFilterAndSortAsAsked) {
    DocsFixture fixture;
    // These three follow doc-1 and doc-2 in stored order, and that order settles ties and sorts
    // that have nothing to compare.
    fixture.state->withSeed([](MemorySeed& seed) {
        DocDetail site;
        site.id = "doc-site";
        site.title = "Site";
        site.updatedAt = "2026-09-01T00:00:00Z";
        site.docType = "website";
        seed.docs.push_back(site);
        DocDetail bare; // no type, no creator, no folder, no stamp
        bare.id = "doc-bare";
        bare.title = "Bare";
        seed.docs.push_back(bare);
        DocDetail agent;
        agent.id = "doc-agent";
        agent.title = "Agent";
        agent.updatedAt = "2026-09-13T08:00:00Z"; // ties with doc-1, stored after it
        agent.createdByKind = "agent";
        agent.docType = "note";
        agent.folderId = "f-keloy-plans";
        seed.docs.push_back(agent);
    });
    struct Case {
        const char* name;
        std::function<void(DocListQuery&)> set;
        std::vector<std::string> expected;
    };
    // The site is left out unless kind or docType asks for it. doc-1 and doc-agent share a stamp
    // and so keep stored order; oldest turns the whole newest list round, that tie included.
    // Absent values pass as defaults: no type counts as doc and no creator as the user, which is
    // why doc-bare appears in those rows. With no reads recorded, agentReads leaves stored order
    // as it is.
    const Case cases[] = {
        {"newest first, sites left out, no stamp last", [](DocListQuery&) {},
         {"doc-1", "doc-agent", "doc-2", "doc-bare"}},
        {"oldest first reverses ties too", [](DocListQuery& q) { q.order = DocListOrder::oldest; },
         {"doc-bare", "doc-2", "doc-agent", "doc-1"}},
        {"kind site keeps the site", [](DocListQuery& q) { q.kind = DocKind::site; }, {"doc-site"}},
        {"type website keeps it too", [](DocListQuery& q) { q.docType = "website"; }, {"doc-site"}},
        {"type doc matches a document without type", [](DocListQuery& q) { q.docType = "doc"; },
         {"doc-1", "doc-2", "doc-bare"}},
        {"unfiled", [](DocListQuery& q) { q.folderID = "unfiled"; }, {"doc-2", "doc-bare"}},
        {"filed false is the same set", [](DocListQuery& q) { q.filed = false; }, {"doc-2", "doc-bare"}},
        {"one folder", [](DocListQuery& q) { q.folderID = "f-reports"; }, {"doc-1"}},
        {"an empty folder id is no filter", [](DocListQuery& q) { q.folderID = ""; },
         {"doc-1", "doc-agent", "doc-2", "doc-bare"}},
        {"made by the user, absent counts", [](DocListQuery& q) { q.createdBy = "user"; },
         {"doc-1", "doc-2", "doc-bare"}},
        {"made by the agent", [](DocListQuery& q) { q.createdBy = "agent"; }, {"doc-agent"}},
        {"important", [](DocListQuery& q) { q.important = true; }, {"doc-1"}},
        {"agent reads keep stored order", [](DocListQuery& q) { q.sort = DocListSort::agentReads; },
         {"doc-1", "doc-2", "doc-bare", "doc-agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocListQuery query = fixture.queryOf(50);
        c.set(query);
        EXPECT_EQ(fixture.ids(fixture.docs.query(query)), c.expected);
    }

    // Opened documents come first, latest open first; never-opened ones keep stored order.
    fixture.docs.get("doc-bare");
    // Separates the two open times: doc-bare was opened at 08:00:00 and doc-2 will be at 08:00:05.
    // Without the step they would tie.
    fixture.advance(std::chrono::seconds(5));
    fixture.docs.get("doc-2");
    DocListQuery opened = fixture.queryOf(50);
    opened.sort = DocListSort::opened;
    EXPECT_EQ(fixture.ids(fixture.docs.query(opened)), (std::vector<std::string>{"doc-2", "doc-bare", "doc-1", "doc-agent"}));
    // The whole list is reversed again, so documents that were not opened move to the front,
    // themselves in reverse stored order.
    opened.order = DocListOrder::oldest;
    EXPECT_EQ(fixture.ids(fixture.docs.query(opened)), (std::vector<std::string>{"doc-agent", "doc-1", "doc-bare", "doc-2"}));
    const DocPage rows = fixture.docs.query(opened);
    EXPECT_EQ(rows.docs.back().openedAt, "2026-09-13T08:00:05Z");
    EXPECT_EQ(rows.docs.front().openedAt, std::nullopt);
}

TEST(MemoryDocsServiceTest, ListingRowsCarryTheFolderNameOfTheTree) {
    DocsFixture fixture;
    // Works on the same state as fixture.docs, so the rename reaches the listing.
    MemoryFoldersService folders(fixture.state, fixture.credentials);
    folders.rename("f-reports", "Quarterlies");
    const DocPage page = fixture.docs.query(fixture.queryOf(50));
    ASSERT_EQ(page.docs.size(), 2u);
    // The name comes from the folder tree, so doc-1 shows the new one although the document itself
    // wasn't changed.
    EXPECT_EQ(page.docs[0].folderName, "Quarterlies");
    EXPECT_EQ(page.docs[0].status, "");
    EXPECT_EQ(page.docs[0].docType, "doc");
    // Listing rows leave wireKind empty, whereas search rows fill it with doc.
    EXPECT_EQ(page.docs[0].wireKind, std::nullopt);
    // doc-2 is unfiled and has no folder name at all, not an empty one.
    EXPECT_EQ(page.docs[1].folderName, std::nullopt);
}

TEST(MemoryDocsServiceTest, CreatingFilesTheDocumentFirstAndAnnouncesIt) {
    DocsFixture fixture;
    // With no folder given, the document goes to f-inbox. The slug is the title in lower case with
    // a dash for the space.
    const DocDetail made = fixture.docs.create("Mix Notes", "# Mix");
    EXPECT_EQ(made.id, "doc-101");
    EXPECT_EQ(made.slug, "mix-notes");
    EXPECT_EQ(made.scope, "workspace");
    EXPECT_EQ(made.createdByKind, "user");
    EXPECT_EQ(made.docType, "doc");
    EXPECT_EQ(made.folderId, "f-inbox");
    EXPECT_EQ(made.updatedAt, "2026-09-13T08:00:00Z");
    // New documents go to the front of the stored list, and that position settles the tie checked
    // next.
    EXPECT_EQ(fixture.storedIds().front(), "doc-101");
    // First among equal stamps: doc-1 has the same one.
    EXPECT_EQ(fixture.ids(fixture.docs.query(fixture.queryOf(50))).front(), "doc-101");
    // Creation writes no history. The first change of content fills in version 1 afterwards.
    EXPECT_FALSE(fixture.state->withSeed([](const MemorySeed& seed) { return seed.docHistory.contains("doc-101"); }));

    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "doc.created");
    EXPECT_EQ(changes[0].entity, "doc");
    EXPECT_EQ(changes[0].id, "doc-101");
    EXPECT_EQ(changes[0].actor, "u-maren");
    // The actor_kind member belongs to the hint of a creation; the hints of updates, moves and
    // stars checked further down don't carry it.
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"title", "Mix Notes"},
                                                  {"slug", "mix-notes"},
                                                  {"folder_id", "f-inbox"},
                                                  {"workspace", fixture.state->activeWorkspaceId()},
                                                  {"actor_kind", "user"}}));
}

TEST(MemoryDocsServiceTest, CreationChecksTitleFolderAndGuessesSheets) {
    DocsFixture fixture;
    struct Case {
        const char* name;
        std::string title, content;
        std::optional<std::string> folder, docType;
        std::optional<KeloError> error;
        std::string expectedType, expectedFolder;
    };
    // Spaces, tabs and the no-break space don't count as a title, but a line feed does. A sheet is
    // recognised by a type line in front matter, provided the content opens with the dashes: the
    // row without them becomes doc. A given type overrides the guess, while an empty one counts as
    // not given.
    const Case cases[] = {
        {"spaces and tabs only", " \t ", "", {}, {}, KeloError::rejected(400, "title_required"), "", ""},
        {"a no-break space only", "\u00a0", "", {}, {}, KeloError::rejected(400, "title_required"), "", ""},
        {"one line feed is a title", "\n", "", {}, {}, {}, "doc", "f-inbox"},
        {"unknown folder", "T", "", "f-nope", {}, KeloError::rejected(400, "unknown_folder"), "", ""},
        {"front matter sheet", "T", "---\ntitle: x\ntype: spreadsheet\n---", {}, {}, {}, "spreadsheet", "f-inbox"},
        {"no leading dashes", "T", "type: spreadsheet\n---", {}, {}, {}, "doc", "f-inbox"},
        {"given type wins", "T", "---\ntype: spreadsheet", "f-reports", "presentation", {}, "presentation",
         "f-reports"},
        {"an empty type is guessed", "T", "x", {}, "", {}, "doc", "f-inbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call, to show that a rejected creation stores nothing.
        const auto before = fixture.storedIds();
        std::optional<DocDetail> made;
        const auto error = keloErrorOf([&] { made = fixture.docs.createInFolder(c.title, c.content, c.folder, c.docType); });
        EXPECT_EQ(error, c.error);
        if (c.error) {
            EXPECT_EQ(fixture.storedIds(), before);
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->docType, c.expectedType);
        EXPECT_EQ(made->folderId, c.expectedFolder);
        // The title is stored as given, so the single line feed survives.
        EXPECT_EQ(made->title, c.title);
    }
}

TEST(MemoryDocsServiceTest, ContentChangesWriteVersionsWithTheirSnapshots) {
    DocsFixture fixture;
    fixture.advance(std::chrono::hours(1)); // 09:00:00Z
    const DocDetail updated = fixture.docs.update("doc-2", "Launch list", "# Launch\n\n- [x] go");
    EXPECT_EQ(updated.title, "Launch list");
    EXPECT_EQ(updated.updatedAt, "2026-09-13T09:00:00Z");
    // doc-2 had no history, so its first change of content writes two entries: version 1 from the
    // old title, stamp and text, then version 2 from the new ones. Without the first, the old text
    // would be lost.
    EXPECT_EQ(fixture.storedHistory("doc-2"),
              (std::vector<DocHistoryEntry>{{2, "Launch list", "2026-09-13T09:00:00Z"},
                                            {1, "Launch checklist", "2026-09-12T17:30:00Z"}}));
    EXPECT_EQ(fixture.storedVersions("doc-2"), (std::map<std::int64_t, std::string>{
                                                   {1, "# Launch\n\n- [ ] go / no-go"}, {2, "# Launch\n\n- [x] go"}}));
    const DocVersions versions = fixture.docs.versions("doc-2");
    EXPECT_EQ(versions.current, 2);
    ASSERT_EQ(versions.versions.size(), 2u);
    EXPECT_EQ(versions.versions[0].versionNo, 2);
    EXPECT_TRUE(versions.versions[0].isCurrent);
    // The heading's 8 characters, 2 line feeds and the item's 8 make 18. The older item has 16,
    // which gives 26.
    EXPECT_EQ(versions.versions[0].chars, 18);
    EXPECT_FALSE(versions.versions[1].isCurrent);
    EXPECT_EQ(versions.versions[1].chars, 26);

    // A title alone, or the same content again, changes the document but writes no version.
    fixture.advance(std::chrono::hours(1));
    // The stamp moves on with the title even though the history doesn't grow.
    EXPECT_EQ(fixture.docs.update("doc-2", "Go list", std::nullopt).updatedAt, "2026-09-13T10:00:00Z");
    fixture.docs.update("doc-2", std::nullopt, "# Launch\n\n- [x] go");
    EXPECT_EQ(fixture.storedHistory("doc-2").size(), 2u);

    // The seeded document continues from its third version.
    fixture.docs.update("doc-1", std::nullopt, "# Pricing v5");
    EXPECT_EQ(fixture.storedHistory("doc-1").front().versionNo, 4);
    // The text that was current until now must stay readable under its own number, 3.
    EXPECT_EQ(fixture.storedVersions("doc-1").at(3), "# Pricing v4\n\nThree tiers.");
    EXPECT_EQ(fixture.storedVersions("doc-1").at(4), "# Pricing v5");
}

TEST(MemoryDocsServiceTest, UpdatesAnnounceTheDocumentAsReadBackAndMarkItTheUsers) {
    DocsFixture fixture;
    // Plants an agent as creator and an empty folder name so that the update has something to
    // change: the document becomes the user's, and the empty name is read back as none.
    fixture.state->withSeed([](MemorySeed& seed) {
        seed.docs[1].createdByKind = "agent";
        seed.docs[1].folderName = "";
    });
    const DocDetail updated = fixture.docs.update("doc-2", std::nullopt, "new");
    EXPECT_EQ(updated.createdByKind, "user");
    EXPECT_EQ(updated.folderName, std::nullopt);
    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "doc.updated");
    // A missing folder is sent as an explicit null. The hint is compared as a whole object, so an
    // additional member would fail here.
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"title", "Launch checklist"},
                                                  {"slug", "launch-checklist"},
                                                  {"folder_id", nullptr},
                                                  {"workspace", fixture.state->activeWorkspaceId()}}));
    // The read-back also stamped the open time.
    DocListQuery opened = fixture.queryOf(1);
    opened.sort = DocListSort::opened;
    // One row is enough, because doc-2 is the one document opened so far and must come first.
    EXPECT_EQ(fixture.docs.query(opened).docs.at(0).openedAt, "2026-09-13T08:00:00Z");
}

TEST(MemoryDocsServiceTest, VersionsAreReadRestoredAndCompared) {
    DocsFixture fixture;
    // Number 3 is the current version. Number 2 is an older snapshot that has its own title as
    // well as its own text.
    EXPECT_EQ(fixture.docs.version("doc-1", 3).content, "# Pricing v4\n\nThree tiers.");
    EXPECT_EQ(fixture.docs.version("doc-1", 2), (DocVersionSnapshot{"doc-1", 2, "Pricing v3", "# Pricing v3\n\nTwo tiers."}));
    // A number above the current one is refused by version and restoreVersion, whereas diff reads
    // the current text for it.
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.version("doc-1", 7); }),
              KeloError::rejected(404, "version_not_found"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.restoreVersion("doc-1", 7); }),
              KeloError::rejected(404, "version_not_found"));
    // A document without history has its one current version and no snapshots.
    EXPECT_EQ(fixture.docs.history("doc-2"),
              (std::vector<DocHistoryEntry>{{1, "Launch checklist", "2026-09-12T17:30:00Z"}}));
    EXPECT_EQ(fixture.docs.version("launch-checklist", 1).content, "# Launch\n\n- [ ] go / no-go");

    // The seeded document has three versions, so a restore writes the fourth.
    const DocRestore restored = fixture.docs.restoreVersion("pricing-v4", 1);
    // The last two numbers are the version restored, 1, and the version written, 4. A restore
    // accepts the slug and answers with the id.
    EXPECT_EQ(restored, (DocRestore{"doc-1", "pricing-v4", "Pricing v4", 1, 4}));
    EXPECT_EQ(fixture.docs.get("doc-1").content, "# Pricing\n\nOne tier.");
    EXPECT_EQ(fixture.storedHistory("doc-1").front(), (DocHistoryEntry{4, "Pricing v4", "2026-09-13T08:00:00Z"}));
    // Restoring the current text writes nothing new; a restore announces nothing.
    EXPECT_EQ(fixture.docs.restoreVersion("doc-1", 4).version, 4);
    EXPECT_TRUE(fixture.changesAfter().empty());

    const DocVersions versions = fixture.docs.versions("doc-1");
    std::vector<std::int64_t> chars;
    // A missing count would show as -1 instead of going unnoticed. The newest entry equals the
    // oldest because version 4 repeats the text of version 1: 9 + 2 + 9 = 20 characters.
    for (const auto& entry : versions.versions) chars.push_back(entry.chars.value_or(-1));
    EXPECT_EQ(chars, (std::vector<std::int64_t>{20, 26, 24, 20}));
}

TEST(MemoryDocsServiceTest, DiffsListMissingLinesThenTheTargetByMembership) {
    DocsFixture fixture;
    // One line changes place, one occurs twice and one is replaced, so comparing by position would
    // give another result than comparing by membership.
    const std::string from = "# Plan\nkeep\nold line\nkeep\nmoved\n";
    const std::string to = "moved\n# Plan\nkeep\nnew line\nkeep\n";
    fixture.docs.update("doc-2", std::nullopt, from); // versions 1 (seed) and 2
    fixture.docs.update("doc-2", std::nullopt, to);   // version 3, current
    const DocDiff diff = fixture.docs.diff("doc-2", 2, 3);

    std::vector<std::string> deleted, added, kept;
    for (const DocDiffLine& line : diff.lines) {
        (line.op == "del" ? deleted : line.op == "add" ? added : kept).push_back(line.text);
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"old line"}));
    EXPECT_EQ(added, (std::vector<std::string>{"new line"}));
    // The moved line counts as kept, since the target's lines are only looked up in the old text.
    // The closing line feed yields a last empty line, kept too. One deleted line and the target's
    // six make the 7 below.
    EXPECT_EQ(kept, (std::vector<std::string>{"moved", "# Plan", "keep", "keep", ""}));
    ASSERT_EQ(diff.lines.size(), 7u);
    EXPECT_EQ(diff.lines.front().op, "del");

    // The same membership answer as grep's whole-line fixed-string matching in both directions.
    const auto fromFile = KeloAPIKitTest::scratchFile("doc-diff-from");
    const auto toFile = KeloAPIKitTest::scratchFile("doc-diff-to");
    Support::writeFileAtomically(fromFile, from, 0600);
    Support::writeFileAtomically(toFile, to, 0600);
    // Splits at line feeds and drops what follows the last one, so output that ends in a line feed
    // gives no extra empty entry.
    const auto grepLines = [](const std::string& command) {
        std::vector<std::string> lines;
        const std::string output = KeloAPIKitTest::runCommand(command).output;
        std::size_t start = 0;
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(output.substr(start, end - start));
        }
        return lines;
    };
    // -F takes the patterns as plain text, -x compares whole lines and -v prints the lines that
    // match no pattern: here what the old text has and the new one lacks, and below the reverse.
    EXPECT_EQ(deleted, grepLines("grep -Fxv -f '" + toFile.string() + "' '" + fromFile.string() + "'"));
    EXPECT_EQ(added, grepLines("grep -Fxv -f '" + fromFile.string() + "' '" + toFile.string() + "'"));
    std::filesystem::remove(fromFile);
    std::filesystem::remove(toFile);

    // Numbers without a snapshot, and numbers above the current one, read the current text.
    EXPECT_TRUE(std::ranges::all_of(fixture.docs.diff("doc-2", 3, 9).lines,
                                    [](const DocDiffLine& line) { return line.op == "eq"; }));
}

TEST(MemoryDocsServiceTest, SharingTrashAndFiles) {
    DocsFixture fixture;
    // Scopes are compared with their case, so Public is refused while public passes.
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.share("doc-1", "Public"); }),
              KeloError::rejected(400, "invalid_scope"));
    EXPECT_EQ(fixture.docs.share("doc-1", "public"), (DocShare{"pricing-v4", "Pricing v4", "public"}));
    EXPECT_EQ(fixture.docs.get("doc-1").updatedAt, "2026-09-13T08:00:00Z");

    // File names are the slug plus an ending. Further down the slug of doc-2 is removed to show
    // its id taking the slug's place.
    EXPECT_EQ(fixture.docs.download("pricing-v4"), (RawDownload{"# Pricing v4\n\nThree tiers.", "pricing-v4.kelo"}));
    EXPECT_EQ(fixture.docs.exportDoc("doc-1").filename, "pricing-v4.pdf");
    fixture.state->withSeed([](MemorySeed& seed) { seed.docs[1].slug.reset(); });
    EXPECT_EQ(fixture.docs.download("doc-2").filename, "doc-2.kelo");

    // Trashing an unknown id raises no error. Trashing a known one removes it from the stored
    // list, and untrash doesn't bring it back, while archive leaves its document where it was.
    fixture.docs.trash("doc-nope");
    fixture.docs.trash("doc-2");
    fixture.docs.untrash("doc-2");
    fixture.docs.archive("doc-1");
    EXPECT_EQ(fixture.storedIds(), (std::vector<std::string>{"doc-1"}));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.get("doc-2"); }), KeloError::rejected(404, "not_found"));
    // Sharing, trashing and archiving announce nothing, so whoever follows the events doesn't
    // learn of them.
    EXPECT_TRUE(fixture.changesAfter().empty());

    const DocCopy copy = fixture.docs.copyToWorkspace("doc-1", "ws-personal");
    // The copy gets a fresh id but keeps the slug, so two documents now share pricing-v4. That's
    // why the copy is fetched by its id.
    EXPECT_EQ(copy, (DocCopy{"doc-101", "pricing-v4"}));
    const DocDetail copied = fixture.docs.get("doc-101");
    // Folder, type and creator aren't carried over to the copy.
    EXPECT_EQ(copied.folderId, std::nullopt);
    EXPECT_EQ(copied.docType, std::nullopt);
    EXPECT_EQ(copied.createdByKind, std::nullopt);
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.copyToWorkspace("doc-1", ""); }),
              KeloError::rejected(400, "team_id_required"));
    EXPECT_TRUE(fixture.changesAfter().empty());
}

TEST(MemoryDocsServiceTest, MovingAndStarringAnnounceTheStoredDocument) {
    DocsFixture fixture;
    fixture.state->withSeed([](MemorySeed& seed) { seed.docs[1].createdByKind = "agent"; });
    // Lets the stamp of the move be told apart from the starting time.
    fixture.advance(std::chrono::minutes(1));
    // Moving and starring accept a slug, unlike update. setImportant answers with the id behind
    // it.
    const DocDetail moved = fixture.docs.moveToFolder("launch-checklist", "f-reports");
    EXPECT_EQ(moved.folderId, "f-reports");
    EXPECT_EQ(moved.createdByKind, "user");
    EXPECT_EQ(moved.updatedAt, "2026-09-13T08:01:00Z");
    const DocImportant starred = fixture.docs.setImportant("launch-checklist", true);
    EXPECT_EQ(starred, (DocImportant{true, "doc-2", true}));
    // An empty folder id takes the document out of its folder instead of being rejected as
    // unknown.
    const DocDetail unfiled = fixture.docs.moveToFolder("doc-2", "");
    EXPECT_EQ(unfiled.folderId, std::nullopt);
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.moveToFolder("doc-2", "f-nope"); }),
              KeloError::rejected(400, "unknown_folder"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.setImportant("doc-9", true); }),
              KeloError::rejected(404, "not_found"));

    const auto changes = fixture.changesAfter();
    // A move, a star and the removal from the folder make three; the two refused calls add no
    // event.
    ASSERT_EQ(changes.size(), 3u);
    const std::string workspace = fixture.state->activeWorkspaceId();
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"title", "Launch checklist"}, {"slug", "launch-checklist"},
                                                  {"folder_id", "f-reports"}, {"workspace", workspace}}));
    EXPECT_EQ(changes[1].hint, JSONValue::object({{"title", "Launch checklist"}, {"slug", "launch-checklist"},
                                                  {"folder_id", "f-reports"}, {"workspace", workspace},
                                                  {"is_important", true}}));
    EXPECT_EQ(*changes[2].hint.member("folder_id"), JSONValue());
    // The move into the folder is the one touch counted. Starring the document there and taking it
    // out again add none.
    EXPECT_EQ(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.folderTouches.at("f-reports"); }), 1);
}

TEST(MemoryDocsServiceTest, OtherWorkspacesListAndTakeDocuments) {
    DocsFixture fixture;
    fixture.state->withSeed([](MemorySeed& seed) {
        DocDetail site;
        site.id = "doc-site";
        site.title = "Site";
        site.docType = "website";
        seed.docs.push_back(site);
    });
    // A limit of 0 is raised to 1: one row comes back and count is 1, but total covers the 3
    // stored documents, the site among them.
    const std::vector<WorkspaceDocs> all = fixture.docs.listAllWorkspaces(0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].teamId, "ws-halvorne");
    EXPECT_EQ(all[0].workspaceName, "Halvorne");
    // Wraps the rows in a page because the ids helper takes one. This relies on docs being the
    // first member of DocPage.
    EXPECT_EQ(fixture.ids(DocPage{all[0].docs}), (std::vector<std::string>{"doc-1"}));
    EXPECT_EQ(all[0].total, 3);
    EXPECT_EQ(all[0].count, 1);
    EXPECT_TRUE(all[1].docs.empty());
    EXPECT_EQ(all[1].total, 0);
    // Sites are listed here, unlike in queries.
    EXPECT_EQ(fixture.docs.listAllWorkspaces(50)[0].docs.back().id, "doc-site");

    // The refused moves come before the successful one, while doc-1 still has a folder that can
    // show they changed nothing.
    EXPECT_EQ(keloErrorOf([&] { fixture.docs.moveToWorkspace("doc-1", ""); }),
              KeloError::rejected(400, "team_id_required"));
    EXPECT_EQ(keloErrorOf([&] { fixture.docs.moveToWorkspace("doc-1", "ws-nope"); }),
              KeloError::rejected(404, "not_found"));
    EXPECT_EQ(fixture.docs.get("doc-1").folderId, "f-reports");
    // The slug isn't accepted here, although moveToFolder takes it.
    EXPECT_EQ(keloErrorOf([&] { fixture.docs.moveToWorkspace("pricing-v4", "ws-personal"); }),
              KeloError::rejected(404, "not_found"));
    // Success clears the folder but leaves the document in the same stored list at the same place,
    // and no event is announced.
    fixture.docs.moveToWorkspace("doc-1", "ws-personal");
    EXPECT_EQ(fixture.docs.get("doc-1").folderId, std::nullopt);
    EXPECT_EQ(fixture.storedIds().front(), "doc-1");
    EXPECT_TRUE(fixture.changesAfter().empty());
}

TEST(MemoryDocsServiceTest, BlockEditsWriteTheNextVersionAsTheAgent) {
    DocsFixture fixture;
    // Two nested directives: a page with the route / and inside it a hero, whose id is the target
    // of the edits below. The first closing line ends the hero, the second the page.
    const std::string site = "::page[route=\"/\"]\n::hero[id=hero]\n# Old\n::\n::\n";
    fixture.docs.update("doc-2", std::nullopt, site); // version 2
    const DocBlocks before = fixture.docs.blocks("launch-checklist");
    EXPECT_EQ(before.version, 2);
    EXPECT_EQ(before.routes, (std::vector<std::string>{"/"}));
    ASSERT_EQ(before.blocks.size(), 2u);
    EXPECT_EQ(before.blocks[1].id, "hero");

    // The update above announced an event too. Reading on from its seq leaves just the one that
    // the edit adds.
    const std::int64_t seq = fixture.changesAfter().back().seq;
    const DocBlockEdited edited = fixture.docs.editBlock("doc-2", "hero", DocBlockEdit::setText("# New"));
    EXPECT_EQ(edited.version, 3);
    EXPECT_EQ(edited.op, "set_text");
    EXPECT_EQ(edited.blockId, "hero");
    EXPECT_EQ(edited.title, "Launch checklist");
    // Replacing a block's text leaves the list of blocks equal, so the new text has to be looked
    // for in the document, as the next check does.
    EXPECT_EQ(edited.blocks, before.blocks);
    EXPECT_NE(fixture.docs.get("doc-2").content.find("# New"), std::string::npos);
    const auto changes = fixture.changesAfter(seq);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "doc.updated");
    // Block edits are announced as the agent's, whereas the creation tested above runs under
    // u-maren.
    EXPECT_EQ(changes[0].actor, "keloy");
    EXPECT_EQ(*changes[0].hint.member("block_id"), JSONValue("hero"));
    EXPECT_EQ(*changes[0].hint.member("op"), JSONValue("set_text"));
    EXPECT_EQ(*changes[0].hint.member("version"), JSONValue(3.0));

    // Names its op but carries no text to set, which makes the edit invalid even for an existing
    // block.
    DocBlockEdit missing;
    missing.op = DocBlockOp::setText;
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.editBlock("doc-2", "hero", missing); }),
              KeloError::rejected(400, "invalid_block_edit"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.editBlock("doc-2", "nope", DocBlockEdit::setText("x")); }),
              KeloError::rejected(404, "block_not_found"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.docs.editBlock("doc-9", "hero", DocBlockEdit::setText("x")); }),
              KeloError::rejected(404, "not_found"));
    // The three refusals wrote no version, so the current one is still that of the first edit.
    EXPECT_EQ(fixture.docs.versions("doc-2").current, 3);
    // A document without directives has no blocks.
    const DocBlocks plain = fixture.docs.blocks("doc-1");
    EXPECT_TRUE(plain.routes.empty());
    EXPECT_TRUE(plain.blocks.empty());
    EXPECT_EQ(plain.version, 3);
}

TEST(MemoryDocsServiceTest, NothingAnswersOrChangesWithoutAStoredPair) {
    DocsFixture fixture;
    // Works on the fixture's state with signed-out credentials, so anything a refused call changed
    // would show in the checks at the end.
    MemoryDocsService docs(fixture.state, fixture.signedOut);
    // Some arguments would be refused on their own account, such as the scope nonsense, the empty
    // title with f-nope and the empty workspace ids. The sign-in check has to run before those, or
    // the calls would answer 400 instead.
    const std::function<void()> calls[] = {
        [&] { docs.list(std::nullopt, std::nullopt, 10); },
        [&] { docs.get("doc-1"); },
        [&] { docs.create("T", "x"); },
        [&] { docs.update("doc-1", "T", "x"); },
        [&] { docs.archive("doc-1"); },
        [&] { docs.trash("doc-1"); },
        [&] { docs.untrash("doc-1"); },
        [&] { docs.download("doc-1"); },
        [&] { docs.history("doc-1"); },
        [&] { docs.diff("doc-1", 1, 2); },
        [&] { docs.share("doc-1", "nonsense"); },
        [&] { docs.exportDoc("doc-1"); },
        [&] { docs.copyToWorkspace("doc-1", ""); },
        [&] { docs.versions("doc-1"); },
        [&] { docs.version("doc-1", 1); },
        [&] { docs.restoreVersion("doc-1", 1); },
        [&] { docs.query(DocListQuery{}); },
        [&] { docs.createInFolder("", "x", "f-nope", std::nullopt); },
        [&] { docs.moveToFolder("doc-1", std::nullopt); },
        [&] { docs.setImportant("doc-1", false); },
        [&] { docs.home(true); },
        [&] { docs.search(DocSearchQuery{}); },
        [&] { docs.listAllWorkspaces(5); },
        [&] { docs.moveToWorkspace("doc-1", ""); },
        [&] { docs.blocks("doc-1"); },
        [&] { docs.editBlock("doc-1", "hero", DocBlockEdit{}); },
    };
    // The lambda returns the seed by value, so this is a full copy that later changes can't reach.
    const MemorySeed before = fixture.state->withSeed([](const MemorySeed& seed) { return seed; });
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // The calls have no names, so the index tells which one failed.
        SCOPED_TRACE(i);
        EXPECT_EQ(keloErrorOf(calls[i]), KeloError::unauthorized());
    }
    EXPECT_EQ(fixture.state->withSeed([](const MemorySeed& seed) { return seed.docs; }), before.docs);
    EXPECT_TRUE(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.docOpened.empty(); }));
    EXPECT_TRUE(fixture.state->storedEvents().empty());
    // Asking for an id uses one up, so this check stands last. Getting x-101, the first number,
    // shows that the refused creations and the refused copy took none.
    EXPECT_EQ(fixture.state->nextId("x"), "x-101");
}

} // namespace
} // namespace KeloAPIKit
