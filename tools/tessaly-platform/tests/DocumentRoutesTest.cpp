/*
 * Takes documents through their life as a signed-in client sees it: creating, editing, paging,
 * searching, versions, folders, sharing, trash and change events. Most steps write through one
 * call and read back through another, and version numbers and titles carry over from step to step,
 * so the order within a test matters. One test bypasses the typed document service and sends
 * malformed requests directly, to check that they are refused before they change anything. The
 * last one listens on the event stream while another service call makes the changes.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/NextWithin.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::nextWithin;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

// Compares the ids on the given page only, so a false result means "not on this page". Callers
// checking for absence need a page large enough to hold the whole listing.
bool lists(const DocPage& page, const std::string& id) {
    return std::ranges::find(page.docs, id, &DocSummary::id) != page.docs.end();
}

// The limit of 50 leaves room for the seeded documents of a folder and those a test adds.
DocListQuery inFolder(const std::string& folder) {
    DocListQuery query;
    query.folderID = folder;
    query.limit = 50;
    return query;
}

TEST_F(PlatformProgramTest, DocumentsRoundTripThroughTheLiveService) {
    live.signIn();
    auto docs = live.backend.docs();

    const DocDetail made = docs->create("Mix notes", "# Mix notes\n\nVocal up 1 dB.");
    EXPECT_EQ(made.title, "Mix notes");
    EXPECT_EQ(made.slug, "mix-notes");
    EXPECT_EQ(docs->get(made.id).content, "# Mix notes\n\nVocal up 1 dB.");
    EXPECT_EQ(docs->get("mix-notes").id, made.id);

    // `made` was created without a folder, so it serves as the counterexample: the folder query
    // must return `filed` and leave `made` out.
    const DocDetail filed = docs->createInFolder("Stems list", "kick, snare", std::string("f-reports"), "doc");
    EXPECT_EQ(filed.folderId, "f-reports");
    EXPECT_TRUE(lists(docs->query(inFolder("f-reports")), filed.id));
    EXPECT_FALSE(lists(docs->query(inFolder("f-reports")), made.id));

    // An empty optional means "leave as it is": this call changes the title and keeps the content,
    // and the next one replaces only the content.
    const DocDetail renamed = docs->update(made.id, std::string("Mix notes v2"), std::nullopt);
    EXPECT_EQ(renamed.title, "Mix notes v2");
    EXPECT_EQ(renamed.content, "# Mix notes\n\nVocal up 1 dB.");
    EXPECT_EQ(docs->update(made.id, std::nullopt, std::string("Vocal up 2 dB.")).content, "Vocal up 2 dB.");

    const DocPage first = docs->list();
    EXPECT_TRUE(lists(first, made.id));
    EXPECT_TRUE(lists(first, filed.id));
    EXPECT_TRUE(lists(first, "doc-1"));
    const DocPage small = docs->list(std::nullopt, std::nullopt, 1);
    EXPECT_EQ(small.docs.size(), 1u);
    ASSERT_TRUE(small.nextCursor.has_value());
    // With one document per page, the cursor from the first page must lead to the second entry of
    // the full list, index 1.
    EXPECT_EQ(docs->list(small.nextCursor, std::nullopt, 1).docs.at(0).id, first.docs.at(1).id);

    // The word occurs in the body, "Vocal up 2 dB.", and not in the title, so the content is
    // searched too, and without regard to case.
    const DocSearchPage found = docs->search("vocal", std::nullopt, std::nullopt, std::nullopt, false, 10);
    EXPECT_EQ(found.query, "vocal");
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results[0].id, made.id);

    EXPECT_EQ(docs->setImportant(made.id, true), (DocImportant{true, made.id, true}));
    const DocHome home = docs->home();
    EXPECT_NE(std::ranges::find(home.starred, made.id, &DocSummary::id), home.starred.end());

    // The argument limits the documents shown for a workspace: the first one gives two, although
    // at least three were listed above.
    const auto everywhere = docs->listAllWorkspaces(2);
    ASSERT_EQ(everywhere.size(), 2u);
    EXPECT_EQ(everywhere[0].teamId, "ws-halvorne");
    EXPECT_EQ(everywhere[0].docs.size(), 2u);

    // The file name comes from the slug, which stays "mix-notes" even though the title is now "Mix
    // notes v2".
    EXPECT_EQ(docs->download(made.id), (RawDownload{"Vocal up 2 dB.", "mix-notes.kelo"}));
    EXPECT_EQ(docs->exportDoc(made.id), (RawDownload{"Vocal up 2 dB.", "mix-notes.pdf"}));
    EXPECT_EQ(keloErrorOf([&] { docs->archive(made.id); }), std::nullopt);

    // Refusals of the in-memory service arrive as the same errors.
    EXPECT_EQ(keloErrorOf([&] { return docs->get("doc-nowhere"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return docs->create(" ", "x"); }), KeloError::rejected(400, "title_required"));
    EXPECT_EQ(keloErrorOf([&] { return docs->update("doc-nowhere", std::string("x"), std::nullopt); }),
              KeloError::rejected(404, "not_found"));
}

TEST_F(PlatformProgramTest, BlockEditsWriteTheNextVersion) {
    live.signIn();
    auto docs = live.backend.docs();
    // The text nests a hero block inside a page block, and the two closing "::" lines end them
    // from the inside out. Reading it gives two blocks in document order, the page at index 0 and
    // "hero" at index 1.
    const DocDetail site = docs->create("Release page", "::page[route=\"/\"]\n::hero[id=hero]\n# Old\n::\n::\n");

    const DocBlocks before = docs->blocks(site.id);
    EXPECT_EQ(before.docId, site.id);
    EXPECT_EQ(before.version, 1);
    EXPECT_EQ(before.routes, (std::vector<std::string>{"/"}));
    ASSERT_EQ(before.blocks.size(), 2u);
    EXPECT_EQ(before.blocks[1].id, "hero");

    // The edit is addressed by block id, with the route of its page, and raises the version from 1
    // to 2.
    const DocBlockEdited edited = docs->editBlock(site.id, "hero", DocBlockEdit::setText("# New", std::string("/")));
    EXPECT_EQ(edited.blockId, "hero");
    EXPECT_EQ(edited.op, "set_text");
    EXPECT_EQ(edited.version, 2);
    // The edit must reach the stored document text and not only the block view.
    EXPECT_NE(docs->get(site.id).content.find("# New"), std::string::npos);
    EXPECT_EQ(docs->blocks(site.id).version, 2);

    EXPECT_EQ(keloErrorOf([&] { return docs->editBlock(site.id, "nope", DocBlockEdit::setText("x")); }),
              KeloError::rejected(404, "block_not_found"));
}

TEST_F(PlatformProgramTest, HistoryVersionsAndRestore) {
    live.signIn();
    auto docs = live.backend.docs();

    // Newest first: version 3 is at index 0 and the oldest, still titled "Pricing", at index 2.
    const auto history = docs->history("doc-1");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].versionNo, 3);
    EXPECT_EQ(history[2].title, "Pricing");

    const DocVersions versions = docs->versions("doc-1");
    EXPECT_EQ(versions.current, 3);
    ASSERT_EQ(versions.versions.size(), 3u);
    EXPECT_TRUE(versions.versions[0].isCurrent);
    EXPECT_EQ(docs->version("doc-1", 1).content, "# Pricing\n\nOne tier.");

    const DocDiff diff = docs->diff("doc-1", 1, 3);
    // The order of the lines is part of the expectation. Lines missing from version 3 come first,
    // then version 3 itself from top to bottom: its heading and last line are additions, and the
    // blank line between them, present in both versions, is "eq".
    const std::vector<DocDiffLine> expected{{"del", "# Pricing"}, {"del", "One tier."}, {"add", "# Pricing v4"},
                                            {"eq", ""}, {"add", "Three tiers."}};
    EXPECT_EQ(diff.lines, expected);

    // Restoring does not rewind. The content of version 1 is written again as a new version, so
    // the current number goes from 3 to 4.
    const DocRestore restored = docs->restoreVersion("doc-1", 1);
    EXPECT_EQ(restored.restoredVersion, 1);
    EXPECT_EQ(restored.version, 4);
    EXPECT_EQ(docs->get("doc-1").content, "# Pricing\n\nOne tier.");
    EXPECT_EQ(docs->versions("doc-1").current, 4);

    EXPECT_EQ(keloErrorOf([&] { return docs->version("doc-1", 99); }), KeloError::rejected(404, "version_not_found"));
}

TEST_F(PlatformProgramTest, DocumentsMoveBetweenFoldersAndWorkspacesAndGoToTheTrash) {
    live.signIn();
    auto docs = live.backend.docs();

    EXPECT_EQ(docs->moveToFolder("doc-2", std::string("f-reports")).folderId, "f-reports");
    EXPECT_TRUE(lists(docs->query(inFolder("f-reports")), "doc-2"));
    // An empty optional takes the document out of its folder; it does not mean "no change" here.
    EXPECT_EQ(docs->moveToFolder("doc-2", std::nullopt).folderId, std::nullopt);
    EXPECT_FALSE(lists(docs->query(inFolder("f-reports")), "doc-2"));
    // Documents without a folder are queried through a reserved folder id.
    EXPECT_TRUE(lists(docs->query(inFolder(std::string(DocListQuery::unfiledFolderID))), "doc-2"));

    docs->moveToWorkspace("doc-1", "ws-personal");
    // Moving to another workspace clears the folder, yet the document is still found under the
    // same id.
    EXPECT_EQ(docs->get("doc-1").folderId, std::nullopt);
    EXPECT_EQ(keloErrorOf([&] { docs->moveToWorkspace("doc-1", "ws-nowhere"); }), KeloError::rejected(404, "not_found"));

    docs->trash("doc-2");
    // A document in the trash answers like one that never existed, but its id still works for
    // taking it out again.
    EXPECT_EQ(keloErrorOf([&] { return docs->get("doc-2"); }), KeloError::rejected(404, "not_found"));
    EXPECT_FALSE(lists(docs->list(), "doc-2"));
    EXPECT_EQ(keloErrorOf([&] { docs->untrash("doc-2"); }), std::nullopt);
}

TEST_F(PlatformProgramTest, SharingAndCopying) {
    live.signIn();
    auto docs = live.backend.docs();

    EXPECT_EQ(docs->share("doc-1", "public"), (DocShare{"pricing-v4", "Pricing v4", "public"}));
    EXPECT_EQ(docs->get("doc-1").scope, "public");

    // The copy gets its own id and leaves the source in place, so both can be read and compared
    // below.
    const DocCopy copy = docs->copyToWorkspace("doc-1", "ws-personal");
    ASSERT_TRUE(copy.id.has_value());
    EXPECT_NE(copy.id, "doc-1");
    const DocDetail copied = docs->get(*copy.id);
    EXPECT_EQ(copied.title, "Pricing v4");
    EXPECT_EQ(copied.content, docs->get("doc-1").content);

    EXPECT_EQ(keloErrorOf([&] { return docs->copyToWorkspace("doc-1", ""); }),
              KeloError::rejected(400, "team_id_required"));
    EXPECT_EQ(keloErrorOf([&] { return docs->share("doc-nowhere", "public"); }), KeloError::rejected(404, "not_found"));
}

TEST_F(PlatformProgramTest, RequestsTheRoutesCannotReadAreRefusedBeforeAnythingChanges) {
    live.signIn();
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string> body;
    };
    // These values cannot be expressed through the typed calls: a limit that is no number, a
    // folder id that is not a string, a diff with only one end, an unknown edit operation. They
    // are therefore written as raw paths and bodies.
    const Case cases[] = {
        {"GET", "/api/docs?limit=ten", std::nullopt},
        {"GET", "/api/docs?limit=5&sort=sideways", std::nullopt},
        {"GET", "/api/docs?limit=5&important=yes", std::nullopt},
        {"GET", "/api/docs/doc-1/versions/one", std::nullopt},
        {"GET", "/api/docs/doc-1/diff?from=1", std::nullopt},
        {"PUT", "/api/docs/doc-1", R"({"folder_id": 7})"},
        {"POST", "/api/docs/doc-1/important", R"({"important": "yes"})"},
        {"POST", "/api/docs/doc-1/blocks/edit", R"({"id": "hero", "op": "paint"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The raw call hands back the response even for a refusal, so status and body can be
        // checked directly.
        const HTTPResponse answer =
            live.backend.client()->sendRaw(c.method, c.path, {{"Content-Type", "application/json"}}, c.body, true, false,
                                           std::nullopt);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, R"({"error":"invalid_request"})");
    }
    // The PUT above tried to set the folder to 7; finding the seeded folder unchanged shows that
    // the refusal came before any write.
    EXPECT_EQ(live.backend.docs()->get("doc-1").folderId, "f-reports");
}

TEST_F(PlatformProgramTest, TheEventStreamSeesADocumentCreatedAndUpdated) {
    live.signIn();
    auto stream = live.backend.events()->stream("ws-halvorne", [] { return std::nullopt; }, std::nullopt, std::nullopt);
    // Waiting for the hello before creating anything makes sure the stream is listening when the
    // first change happens.
    const auto hello = nextWithin(stream);
    ASSERT_TRUE(hello && hello->event);
    ASSERT_TRUE(std::holds_alternative<EventsHello>(hello->event->value));

    auto docs = live.backend.docs();
    const DocDetail made = docs->create("Session log", "Take 1");
    docs->update(made.id, std::string("Session log, day 2"), std::nullopt);

    struct Expected {
        const char* kind;
        const char* title;
    };
    // Both changes are made before either frame is read. The first must still carry "Session log",
    // so a change holds the title from its own moment and not the current one.
    for (const Expected& expected : {Expected{"doc.created", "Session log"}, Expected{"doc.updated", "Session log, day 2"}}) {
        SCOPED_TRACE(expected.kind);
        const auto frame = nextWithin(stream);
        ASSERT_TRUE(frame && frame->event);
        ASSERT_TRUE(std::holds_alternative<EventsChange>(frame->event->value));
        const auto& change = std::get<EventsChange>(frame->event->value);
        EXPECT_EQ(change.kind, expected.kind);
        EXPECT_EQ(change.entity, "doc");
        EXPECT_EQ(change.id, made.id);
        EXPECT_EQ(change.title(), expected.title);
    }
}

} // namespace
