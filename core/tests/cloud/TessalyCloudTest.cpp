/*
 * Drives a TessalyCloud against an in-memory back end and checks what it returns as well as which
 * calls it makes and in what order. CloudHarness joins the back end with a fixed clock and counted
 * ids; UploadHarness adds a run whose prints are real files with true digests. Tests arrange the
 * workspace through backend->memory and steer answers through the hooks of backend->log: before
 * can throw, page can answer a listing and statedDigest can name a digest. Clearing the log marks
 * where a measurement starts, so setup has to come before it. Together the tests cover the folder
 * tree, listing, the spec sheet and its merge, seeding, and uploads that are sent again or reused.
 */
#include "core/cloud/TessalyCloud.hpp"

#include "core/cloud/TessalyCloudError.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/SHA256.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/testing/CloudBackend.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/text/Text.hpp"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <gtest/gtest.h>

namespace {

using KeloAPIKit::DocDetail;
using KeloAPIKit::DocPage;
using KeloAPIKit::DocSummary;
using KeloAPIKit::KeloError;
using TessalyCore::DeliveryRecord;
using TessalyCore::PrintRun;
using TessalyCore::Shipped;
using TessalyCore::SpecSheet;
using TessalyCore::TessalyCloud;
using TessalyCore::TessalyCloudError;
using TessalyCoreTest::CloudBackend;
using TessalyCoreTest::daysMarked;
namespace fs = std::filesystem;

/// 2026-03-14 12:00:00 UTC.
Support::TimePoint fixedNow() {
    // sys_days counts days in UTC, so no time zone enters the sum. Noon leaves room on both sides:
    // in Berlin this is 13:00 of the same day, so a day written from it does not depend on which
    // of the two zones is used.
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 14) + std::chrono::hours(12);
}

// The order of the members matters: they are initialised as declared, and make() reads backend and
// hands out a callback that counts in uuids, so both have to exist before cloud. That callback
// holds the harness's address, so a harness must stay where it was built while a cloud made by it
// is in use.
struct CloudHarness {
    std::shared_ptr<CloudBackend> backend;
    int uuids = 0;
    std::shared_ptr<TessalyCloud> cloud;

    explicit CloudHarness(std::string engineer = "Maren", std::string webOrigin = "https://halvorne.example/")
        : backend(std::make_shared<CloudBackend>(true, std::move(webOrigin))),
          cloud(make(std::move(engineer))) {}

    // Makes a second actor over the same back end: the workspace is shared, but what an actor
    // keeps in memory, such as its folder set, starts empty. The id counter is shared too, so ids
    // of two actors do not repeat; the first one given out is UUID-1.
    std::shared_ptr<TessalyCloud> make(std::string engineer) {
        return std::make_shared<TessalyCloud>(backend, std::move(engineer), fixedNow,
                                              [this] { return "UUID-" + std::to_string(++uuids); });
    }
    // Creates the folder directly in the in-memory service, not through the cloud under test,
    // which therefore keeps nothing about it. No parent means the top level.
    KeloAPIKit::Folder folder(const std::string& name, const std::optional<std::string>& parent) {
        return backend->memory.folders()->create(name, parent);
    }
    // Stores a document directly in the service, with the type left unset unless one is given, so
    // a test can put in texts and types that the cloud itself would not write.
    DocDetail document(const std::string& title, const std::string& content, const std::string& folderId,
                       const std::optional<std::string>& type = std::nullopt) {
        return backend->memory.docs()->createInFolder(title, content, folderId, type);
    }
};

// Turns a thrown KeloError into a value that can be compared. A call that ends normally gives
// nullopt, which is unequal to any expected error and so fails the comparison; an exception of
// another type passes through and fails the test.
template <class Call> std::optional<KeloError> keloErrorOf(Call call) {
    try {
        call();
    } catch (const KeloError& error) {
        return error;
    }
    return std::nullopt;
}

// The outer folder comes first, then the engineer's folder inside it, then the four folders inside
// that, since each create needs its parent's id. With the listing in front that makes 1 + 2 + 4 =
// 7 calls.
TEST(TessalyCloudTest, AnEmptyWorkspaceGetsTheTreeInOrderAndTheSetIsKept) {
    CloudHarness harness;
    EXPECT_FALSE(harness.cloud->folders());
    const auto folders = harness.cloud->ensureFolders();
    const auto calls = harness.backend->log->calls();
    // An assertion that ends the test, because the checks below index the calls up to 6.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0], "folders.list");
    EXPECT_EQ(calls[1], "folders.create Tessaly in top");
    // Compares the first 23 characters, 15 for "folders.create " and 8 for the name and "in". The
    // id that follows belongs to the outer folder, which the returned set is not asked for here.
    EXPECT_EQ(calls[2].substr(0, 23), "folders.create Maren in");
    EXPECT_EQ(calls[3], "folders.create Specs in " + folders.root.id);
    EXPECT_EQ(calls[4], "folders.create Recipes in " + folders.root.id);
    EXPECT_EQ(calls[5], "folders.create Print Lists in " + folders.root.id);
    EXPECT_EQ(calls[6], "folders.create Deliveries in " + folders.root.id);
    EXPECT_EQ(folders.root.name, "Maren");
    EXPECT_EQ(folders.deliveries.name, "Deliveries");
    EXPECT_EQ(harness.cloud->folders(), folders);

    // From here the kept set has to answer alone: a second ensureFolders on the same actor returns
    // equal folders without a single call.
    harness.backend->log->clear();
    EXPECT_EQ(harness.cloud->ensureFolders(), folders);
    EXPECT_TRUE(harness.backend->log->calls().empty());
    // A new actor finds the same tree with the one listing.
    EXPECT_EQ(harness.make("Maren")->ensureFolders(), folders);
    EXPECT_EQ(harness.backend->log->calls(), std::vector<std::string>{"folders.list"});
}

// Each decoy is wrong in one respect: a name in other letters, the right name at the top level
// instead of under the product folder, or the right name under another engineer. Accepting one of
// them would put this engineer's documents in the wrong place.
TEST(TessalyCloudTest, OnlyFoldersOfTheRightNameUnderTheRightParentMatch) {
    CloudHarness harness;
    const auto product = harness.folder("Tessaly", std::nullopt);
    harness.folder("tessaly", std::nullopt);
    const auto engineer = harness.folder("Maren", product.id);
    harness.folder("Maren", std::nullopt);
    const auto specs = harness.folder("Specs", engineer.id);
    const auto other = harness.folder("Jonas", product.id);
    harness.folder("Recipes", other.id);
    harness.backend->log->clear();

    const auto folders = harness.cloud->ensureFolders();
    EXPECT_EQ(folders.root.id, engineer.id);
    EXPECT_EQ(folders.specs.id, specs.id);
    // Specs is found and so not created. Recipes is created although a folder of that name exists,
    // because that one has another engineer's folder as its parent.
    EXPECT_EQ(harness.backend->log->callsStarting("folders.create"),
              (std::vector<std::string>{"folders.create Recipes in " + engineer.id,
                                        "folders.create Print Lists in " + engineer.id,
                                        "folders.create Deliveries in " + engineer.id}));
}

// The name is trimmed when the actor is made, so what is looked up equals what was created. If the
// blanks were kept on one side only, each start would miss the existing folder and add another.
TEST(TessalyCloudTest, ANameWithBlanksAtItsEndsFindsTheFolderItMade) {
    CloudHarness harness("Mix Room B ");
    EXPECT_EQ(harness.cloud->engineer(), "Mix Room B");
    const auto folders = harness.cloud->ensureFolders();
    EXPECT_EQ(folders.root.name, "Mix Room B");
    // The middle spelling has a no-break space in front and an ideographic space behind, so
    // trimming has to know Unicode blanks and not just the ASCII ones.
    for (const char* typed : {"Mix Room B ", "\u00A0Mix Room B\u3000", "Mix Room B"}) {
        SCOPED_TRACE(typed);
        harness.backend->log->clear();
        EXPECT_EQ(harness.make(typed)->ensureFolders(), folders);
        EXPECT_TRUE(harness.backend->log->callsStarting("folders.create").empty());
    }
}

// This name is nothing but blanks, the no-break space among them, so trimming leaves it empty. The
// refusal has to come before the first request, which is why the log must stay empty, the listing
// included.
TEST(TessalyCloudTest, ABlankNameMakesNoFolder) {
    CloudHarness harness(" \u00A0\t");
    harness.backend->log->clear();
    try {
        harness.cloud->ensureFolders();
        ADD_FAILURE() << "a blank name made folders";
    } catch (const TessalyCloudError& error) {
        EXPECT_EQ(error, TessalyCloudError::noEngineer());
    }
    EXPECT_TRUE(harness.backend->log->calls().empty());
    EXPECT_FALSE(harness.cloud->folders());
}

// The failure is placed in the middle of the tree: the outer and the engineer's folder already
// exist when the create of Specs throws. The half-built set must not be kept, or later calls would
// work with folders that were never made.
TEST(TessalyCloudTest, AFailedLookupKeepsNothingAndTheNextOneCreatesOnlyWhatIsMissing) {
    CloudHarness harness;
    harness.backend->log->before = [](const std::string& call) {
        if (call.starts_with("folders.create Specs")) throw KeloError::offline();
    };
    EXPECT_EQ(keloErrorOf([&] { harness.cloud->ensureFolders(); }), KeloError::offline());
    EXPECT_FALSE(harness.cloud->folders());

    harness.backend->log->before = nullptr;
    harness.backend->log->clear();
    harness.cloud->ensureFolders();
    const auto created = harness.backend->log->callsStarting("folders.create");
    // The new attempt lists again, finds the two folders made before the failure and creates the
    // remaining four, starting with the one that failed.
    ASSERT_EQ(created.size(), 4u);
    EXPECT_TRUE(created[0].starts_with("folders.create Specs in ")) << created[0];
}

// Each served page holds one row, so the number of rows equals the number of pages read. A page
// that promises more without a cursor ends the listing normally, while a cursor seen before is an
// error, since following it would go round for ever.
TEST(TessalyCloudTest, ListingFollowsCursorsAndRefusesOneThatRepeats) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> cursors; // the next cursor of each page, with more to come
        std::optional<std::size_t> rows;                 // nullopt: invalidResponse
    };
    // In the first case page 0 gives c1, page 1 gives c2 and page 2 says there is more but gives
    // no cursor, so three rows come back. In the third case page 2 gives c1 again, which was
    // already followed. In the last, the page fetched with c1 names c1 itself.
    const Case cases[] = {
        {"three pages", {"c1", "c2", std::nullopt}, 3},
        {"more without a cursor ends the listing", {std::nullopt}, 1},
        {"a cursor given twice", {"c1", "c2", "c1"}, std::nullopt},
        {"a page that repeats its own cursor", {"c1", "c1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness harness;
        const auto folders = harness.cloud->ensureFolders();
        std::size_t served = 0;
        harness.backend->log->page = [&](const KeloAPIKit::DocListQuery&) -> std::optional<DocPage> {
            const std::size_t at = served++;
            DocPage page;
            page.docs = {DocSummary{.id = "d" + std::to_string(at), .title = "Row"}};
            // Each listed cursor belongs to a page that claims more to come, even where the cursor
            // is nullopt. Beyond the list the pages say they are the last, so a listing that
            // missed a repeat would end and fail the comparison instead of hanging.
            page.hasMore = at < c.cursors.size();
            if (at < c.cursors.size()) page.nextCursor = c.cursors[at];
            return page;
        };
        harness.backend->log->clear();
        if (c.rows) {
            const auto rows = harness.cloud->listDocs(folders.specs);
            ASSERT_EQ(rows.size(), *c.rows);
            EXPECT_EQ(rows.back().id, "d" + std::to_string(*c.rows - 1));
            const auto queries = harness.backend->log->calls();
            EXPECT_EQ(queries.front(), "docs.query " + folders.specs.id + " first");
            // The case with a single page makes one query, so the check of the second is skipped
            // there.
            if (queries.size() > 1) {
                EXPECT_EQ(queries[1], "docs.query " + folders.specs.id + " c1");
            }
        } else {
            EXPECT_EQ(keloErrorOf([&] { harness.cloud->listDocs(folders.specs); }), KeloError::invalidResponse());
        }
    }
}

// Every page is empty and gives a fresh cursor, so the check for repeated cursors does not fire
// and the page limit alone stops the loop. The count must equal the limit exactly: that many pages
// are fetched and not one more.
TEST(TessalyCloudTest, ListingGivesUpAfterTenThousandPages) {
    CloudHarness harness;
    const auto folders = harness.cloud->ensureFolders();
    std::size_t served = 0;
    harness.backend->log->page = [&](const KeloAPIKit::DocListQuery&) -> std::optional<DocPage> {
        DocPage page;
        page.hasMore = true;
        page.nextCursor = "c" + std::to_string(++served);
        return page;
    };
    EXPECT_EQ(keloErrorOf([&] { harness.cloud->listDocs(folders.specs); }), KeloError::invalidResponse());
    EXPECT_EQ(served, TessalyCloud::pageLimit);
}

// 120 documents in pages of 50 come as 50, 50 and 20, which is three queries.
TEST(TessalyCloudTest, ListingPagesTheInMemoryServiceInFifties) {
    CloudHarness harness;
    const auto folders = harness.cloud->ensureFolders();
    for (int i = 0; i < 120; ++i)
        harness.document("Doc " + std::to_string(i), "text", folders.deliveries.id);
    harness.backend->log->clear();
    const auto rows = harness.cloud->listDocs(folders.deliveries);
    EXPECT_EQ(rows.size(), 120u);
    EXPECT_EQ(harness.backend->log->calls().size(), 3u);
}

// The seed is stored as given and the record is what parsing it yields, so document and record
// start in step. On the second load the existing sheet wins and the other seed is ignored, which
// is why no create may appear.
TEST(TessalyCloudTest, TheSpecSheetIsCreatedFromTheSeedOnceThenFound) {
    CloudHarness harness;
    const std::string seed = Shipped::starterSpecSheet("Maren").render(fixedNow());
    const auto created = harness.cloud->loadSpecSheet(seed);
    EXPECT_EQ(created.document.title, "Spec Sheet \u2014 Maren");
    EXPECT_EQ(created.document.content, seed);
    EXPECT_EQ(created.document.docType, "spreadsheet");
    EXPECT_EQ(created.document.folderId, harness.cloud->folders()->specs.id);
    EXPECT_EQ(created.record, SpecSheet::parse(seed));
    EXPECT_FALSE(created.record.rows.empty());

    harness.backend->log->clear();
    // This text is no spec sheet, so using it by mistake would be noticed.
    const auto found = harness.cloud->loadSpecSheet("another seed");
    EXPECT_EQ(found.document.id, created.document.id);
    EXPECT_TRUE(harness.backend->log->callsStarting("docs.create").empty());
}

// Rows are tried in two rounds: those that look like a sheet, by "spec sheet" in the title in any
// letters or by the exact type "spreadsheet", come before the rest. A candidate counts only if its
// content parses into rows; otherwise the search goes on.
TEST(TessalyCloudTest, FindingTheSpecSheetTakesTheFirstRowThatLooksLikeOneAndReadsAsRows) {
    struct Doc {
        std::string title;
        std::optional<std::string> type;
        bool hasRows = true;
    };
    struct Case {
        const char* name;
        std::vector<Doc> docs;
        std::optional<std::size_t> chosen;
    };
    // In the third case the title at index 1 beats the type at index 2, because both tests count
    // alike and the list order decides. In the fifth, index 0 passes both tests but holds no rows,
    // so the plain text at index 1 is taken, its content being readable as a sheet.
    const Case cases[] = {
        {"the title in capitals", {{"Notes", "text"}, {"Our SPEC SHEET", "text"}}, 1},
        {"neither test passes", {{"Notes", "text"}, {"Other", std::nullopt}}, 0},
        {"an earlier title wins over a later type", {{"x", "text"}, {"spec sheet", "text"}, {"y", "spreadsheet"}}, 1},
        {"a type in other capitals is no spreadsheet", {{"a", "Spreadsheet"}, {"b", "spreadsheet"}}, 1},
        {"a sheet without rows is passed over", {{"Spec Sheet", "spreadsheet", false}, {"Old", "text"}}, 1},
        {"a note before the sheet is passed over", {{"Notes", "text", false}, {"Old", std::nullopt}}, 1},
        {"nothing reads as rows", {{"Notes", "text", false}, {"Spec Sheet", "spreadsheet", false}}, std::nullopt},
    };
    // One readable sheet text serves every document that has rows, so the chosen one is told by
    // its id and not by its content.
    const std::string sheetText = Shipped::starterSpecSheet("Maren").render(fixedNow());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness harness;
        const auto specs = harness.cloud->ensureFolders().specs;
        std::vector<std::string> ids;
        for (const Doc& doc : c.docs)
            ids.push_back(harness.document(doc.title, doc.hasRows ? sheetText : "# " + doc.title, specs.id, doc.type).id);
        // Listed in the order written, whatever the service's own order.
        harness.backend->log->page = [&](const KeloAPIKit::DocListQuery&) -> std::optional<DocPage> {
            DocPage page;
            for (std::size_t i = 0; i < c.docs.size(); ++i)
                page.docs.push_back(DocSummary{.id = ids[i], .title = c.docs[i].title, .docType = c.docs[i].type});
            return page;
        };
        const auto found = harness.cloud->findSpecSheet();
        // Both sides must agree on whether a sheet was found before either is dereferenced; the
        // case with no readable sheet ends at the continue below.
        ASSERT_EQ(found.has_value(), c.chosen.has_value());
        if (!found) continue;
        EXPECT_EQ(found->document.id, ids[*c.chosen]);
        EXPECT_EQ(found->record, SpecSheet::parse(sheetText));
    }
    CloudHarness empty;
    EXPECT_FALSE(empty.cloud->findSpecSheet());
}

// With a note as the sole document, the search finds no rows and loading creates a sheet of its
// own. Had the note been returned as the sheet, the save that follows would have replaced its
// text, so the note is compared in full at the end.
TEST(TessalyCloudTest, ANoteInTheSpecsFolderIsNeverTakenForTheSheetAndWrittenOver) {
    CloudHarness harness;
    const auto specs = harness.cloud->ensureFolders().specs;
    const std::string note = "# Mastering notes\n\nCall Ilse before the 20th.\n";
    const DocDetail kept = harness.document("Mastering notes", note, specs.id, std::string("text"));
    const std::string seed = Shipped::starterSpecSheet("Maren").render(fixedNow());

    auto loaded = harness.cloud->loadSpecSheet(seed);
    EXPECT_NE(loaded.document.id, kept.id);
    EXPECT_EQ(loaded.document.content, seed);
    harness.cloud->saveSpecSheet(loaded.record, loaded.document);
    EXPECT_EQ(harness.backend->memory.docs()->get(kept.id).content, note);
}

// The merge has three sides: the document passed to the save is the common base, the record is
// this side, and the copy fetched during the save is the other. Rows are paired by id. Row 0
// changes here, row 1 there, row 2 on both sides, and one row is added there.
TEST(TessalyCloudTest, SavingKeepsRowsChangedInTheWorkspaceSinceTheSheetWasRead) {
    CloudHarness harness;
    auto loaded = harness.cloud->loadSpecSheet(Shipped::starterSpecSheet("Maren").render(fixedNow()));
    // Rows 0 to 2 are each given a different kind of change below, so the shipped sheet has to
    // hold at least three.
    ASSERT_GE(loaded.record.rows.size(), 3u);
    // The web editor, or another machine, changes one row, adds one and edits a third.
    SpecSheet elsewhere = loaded.record;
    elsewhere.rows[1].notes = "changed on the web";
    elsewhere.rows[2].notes = "theirs";
    // Copying an existing row gives a complete one; the new id is what makes it a separate row in
    // the merge.
    TessalyCore::SpecRow added = elsewhere.rows[0];
    added.id = "web-added";
    elsewhere.rows.push_back(added);
    harness.backend->memory.docs()->update(loaded.document.id, std::nullopt, elsewhere.render(fixedNow()));

    // Here, from the copy read at connect: the first row and the third are edited.
    SpecSheet here = loaded.record;
    here.rows[0].notes = "changed here";
    here.rows[2].notes = "ours";
    harness.backend->log->clear();
    const auto saved = harness.cloud->saveSpecSheet(here, loaded.document);
    // The read has to come before the write, because the merge needs the copy as it now stands.
    // The update carries no new title, so a title changed in the workspace survives.
    EXPECT_EQ(harness.backend->log->calls(),
              (std::vector<std::string>{"docs.get " + loaded.document.id,
                                        "docs.update " + loaded.document.id + " (same title)"}));

    const SpecSheet stored = SpecSheet::parse(harness.backend->memory.docs()->get(loaded.document.id).content);
    EXPECT_EQ(stored, saved.merged.sheet);
    EXPECT_EQ(stored.row(here.rows[0].id)->notes, "changed here");
    EXPECT_EQ(stored.row(here.rows[1].id)->notes, "changed on the web");
    EXPECT_EQ(stored.row(here.rows[2].id)->notes, "ours");
    EXPECT_TRUE(stored.row("web-added"));
    // Row 2 is the single conflict: its notes differ from the base on both sides and from each
    // other. Ours wins and the row is reported. Rows changed on one side are taken over silently.
    EXPECT_EQ(saved.merged.conflicts,
              (std::vector<TessalyCore::SheetMerge::Conflict>{{here.rows[2].id, TessalyCore::SheetMerge::Side::ours}}));
    EXPECT_EQ(saved.merged.message(), "spec row " + here.rows[2].id +
                                          " changed both here and in the workspace: your version was kept");
    EXPECT_EQ(saved.document.content, stored.render(fixedNow()));

    // The next save starts from what this one wrote: nothing clashes any more.
    here = saved.merged.sheet;
    // Saving with the document returned by the last save makes the merged state the new base.
    // Passing the older document again would make row 2 look changed on both sides once more.
    here.rows[0].notes = "again";
    const auto next = harness.cloud->saveSpecSheet(here, saved.document);
    EXPECT_TRUE(next.merged.conflicts.empty());
    EXPECT_EQ(next.merged.sheet, here);
}

// A merge takes a row missing there and unchanged here as deleted there: a copy that lost rows
// by being overwritten, emptied or unreadable would delete them for good. It is refused whole.
TEST(TessalyCloudTest, ACopyThatLostRowsIsNeitherMergedNorWrittenOver) {
    // damaged turns the stored content into the broken copy; told gives the expected message for a
    // title. told is null where the number of lost rows depends on the shipped sheet and has to be
    // worked out from the parsed copy.
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damaged;
        std::function<std::string(const std::string& title)> told;
    };
    // Returns a function that carries its row count by value, so it stays valid after this call
    // ends. In these cases 0 goes with a copy in which no row can be read at all, and another
    // number is the count of missing rows.
    const auto lost = [](std::size_t rows) {
        return [rows](const std::string& title) {
            return TessalyCloudError::sheetLost(title, rows).description();
        };
    };
    const Case cases[] = {
        {"replaced by a note", [](std::string) { return std::string("# Notes\n\nCall Ilse.\n"); }, lost(0)},
        {"emptied", [](std::string) { return std::string(); }, lost(0)},
        {"a table's header renamed",
         [](std::string content) { return content.replace(content.find("| id |"), 6, "| key |"); }, nullptr},
        {"one row deleted",
         [](std::string content) {
             SpecSheet sheet = SpecSheet::parse(content);
             sheet.rows.pop_back();
             return sheet.render(fixedNow());
         },
         lost(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness harness;
        auto loaded = harness.cloud->loadSpecSheet(Shipped::starterSpecSheet("Maren").render(fixedNow()));
        const std::string broken = c.damaged(loaded.document.content);
        harness.backend->memory.docs()->update(loaded.document.id, std::nullopt, broken);
        // Renaming the first "| id |" header makes that table unreadable and leaves the others
        // alone. If the sheet had 10 rows and 7 could still be read, the expected message would
        // speak of 10 - 7 = 3.
        const std::size_t readable = SpecSheet::parse(broken).rows.size();
        SpecSheet here = loaded.record;
        // A real edit, so the refused save has something to lose and the replacement below can be
        // recognised by it.
        here.rows.front().notes = "edited here";
        try {
            harness.cloud->saveSpecSheet(here, loaded.document);
            ADD_FAILURE() << "saved over";
        } catch (const TessalyCloudError& error) {
            EXPECT_EQ(error.kind(), TessalyCloudError::Kind::sheetLost);
            EXPECT_EQ(error.description(), c.told ? c.told(loaded.document.title)
                                                  : lost(loaded.record.rows.size() - readable)(loaded.document.title));
        }
        // The refusal covers the write as well: the stored copy must still be the broken text,
        // character for character.
        EXPECT_EQ(harness.backend->memory.docs()->get(loaded.document.id).content, broken);

        // The engineer's answers: the workspace's copy as it stands, or ours written over it.
        const auto theirs = harness.cloud->reloadSpecSheet(loaded.document);
        EXPECT_EQ(theirs.document.content, broken);
        EXPECT_EQ(theirs.record.rows.size(), readable);
        // Replacing skips the merge: the rows held here are written whatever the workspace holds.
        // It is kept apart from saving so that losing the other copy takes an explicit call.
        const DocDetail replaced = harness.cloud->replaceSpecSheet(here, loaded.document);
        EXPECT_EQ(SpecSheet::parse(harness.backend->memory.docs()->get(loaded.document.id).content).rows, here.rows);
        EXPECT_EQ(replaced.title, loaded.document.title);
    }
}

// The row is changed in the caller's own record and then saved through the same read and update as
// an ordinary save. The document passed in still has its earlier title, so the kept title shows
// that the update did not send one.
TEST(TessalyCloudTest, MarkingARowSavesTheSheetWithTodaysDateAndKeepsTheTitle) {
    CloudHarness harness;
    auto loaded = harness.cloud->loadSpecSheet(Shipped::starterSpecSheet("Maren").render(fixedNow()));
    harness.backend->memory.docs()->update(loaded.document.id, std::string("Renamed by hand"), std::nullopt);
    const std::string rowId = loaded.record.rows.front().id;
    harness.backend->log->clear();

    std::string upper = rowId;
    // toupper needs a value that fits an unsigned char; a plain char may be negative, and passing
    // that on is undefined behaviour.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    try {
        harness.cloud->markRowChecked(upper, loaded.record, loaded.document);
        ADD_FAILURE() << "an id in other letters is no row";
    } catch (const TessalyCloudError& error) {
        EXPECT_EQ(error.description(), "spec row " + upper + " not found in the workspace");
    }
    // The unknown id is refused from the local record alone, before the workspace is asked for
    // anything.
    EXPECT_TRUE(harness.backend->log->calls().empty());

    const DocDetail saved = harness.cloud->markRowChecked(rowId, loaded.record, loaded.document).document;
    EXPECT_EQ(harness.backend->log->calls(),
              (std::vector<std::string>{"docs.get " + loaded.document.id,
                                        "docs.update " + loaded.document.id + " (same title)"}));
    EXPECT_EQ(loaded.record.rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(saved.title, "Renamed by hand");
    EXPECT_EQ(saved.content, loaded.record.render(fixedNow()));
    EXPECT_EQ(SpecSheet::parse(saved.content).rows.front().lastVerified, "2026-03-14");
}

// Seeding asks whether a folder holds a document that parses as the wanted kind, not whether it is
// empty. The note in the recipes folder does not parse, so the recipes are still written; the
// print lists folder has nothing to read and gets its documents straight after the query.
TEST(TessalyCloudTest, SeedingWritesRecipesAndPrintListsOnlyWhereNoneReads) {
    CloudHarness harness;
    const auto& recipes = Shipped::recipes();
    const auto& lists = Shipped::printLists();
    const auto folders = harness.cloud->ensureFolders();
    // A document that is no recipe does not count, and is passed over when loading.
    harness.document("Notes", "just words: [", folders.recipes.id);
    harness.backend->log->clear();

    harness.cloud->seedIfEmpty(recipes, lists);
    // The expected order is the query, one read of the note, the recipes in shipped order, then
    // the same for the print lists without any read. The read is copied from the log because the
    // note's id was not kept.
    std::vector<std::string> expected{"docs.query " + folders.recipes.id + " first"};
    expected.push_back(harness.backend->log->callsStarting("docs.get").front());
    for (const auto& recipe : recipes)
        expected.push_back("docs.create Recipe \u2014 " + recipe.name + " in " + folders.recipes.id + " as recipe");
    expected.push_back("docs.query " + folders.printLists.id + " first");
    for (const auto& list : lists)
        expected.push_back("docs.create Print List \u2014 " + list.name + " in " + folders.printLists.id +
                           " as print-list");
    EXPECT_EQ(harness.backend->log->calls(), expected);

    const auto loadedRecipes = harness.cloud->loadRecipes();
    ASSERT_EQ(loadedRecipes.size(), recipes.size());
    // In the service's order, newest first: compare by name.
    for (const auto& loaded : loadedRecipes) {
        // A missing name would give the end iterator, so the assertion below stops the test before
        // it is dereferenced.
        const auto shipped = std::find_if(recipes.begin(), recipes.end(),
                                          [&](const auto& recipe) { return recipe.name == loaded.record.name; });
        ASSERT_NE(shipped, recipes.end()) << loaded.record.name;
        EXPECT_EQ(loaded.record, *shipped);
        EXPECT_EQ(loaded.document.content, shipped->render(fixedNow()));
    }
    const auto loadedLists = harness.cloud->loadPrintLists();
    ASSERT_EQ(loadedLists.size(), lists.size());
    for (const auto& loaded : loadedLists)
        EXPECT_NE(std::find(lists.begin(), lists.end(), loaded.record), lists.end()) << loaded.record.name;

    harness.backend->log->clear();
    // The folders now hold readable records, so a second seeding must leave them alone; otherwise
    // every start would add another full set.
    harness.cloud->seedIfEmpty(recipes, lists);
    EXPECT_TRUE(harness.backend->log->callsStarting("docs.create").empty());

    // Saving over a loaded document renames it after the record.
    auto renamed = loadedRecipes.front().record;
    renamed.name += ", renamed";
    // Passing the loaded document makes this an update under the same id. The title is built again
    // from the record's name, unlike the spec sheet, whose title a save leaves as it is.
    const DocDetail saved = harness.cloud->saveRecipe(renamed, loadedRecipes.front().document);
    EXPECT_EQ(saved.id, loadedRecipes.front().document.id);
    EXPECT_EQ(saved.title, "Recipe \u2014 " + renamed.name);
}

// The hook lets the first document through and fails the second read. Loading must then throw
// instead of returning the one list it has, since a short result would look like a workspace with
// fewer lists.
TEST(TessalyCloudTest, AFailedReadEndsALoadWithNothing) {
    CloudHarness harness;
    harness.cloud->seedIfEmpty(Shipped::recipes(), Shipped::printLists());
    int reads = 0;
    harness.backend->log->before = [&](const std::string& call) {
        // The counter moves just for document reads, because && stops at other calls; the folder
        // listing and the query are not counted.
        if (call.starts_with("docs.get") && ++reads == 2) throw KeloError::offline();
    };
    EXPECT_EQ(keloErrorOf([&] { harness.cloud->loadPrintLists(); }), KeloError::offline());
}

// The title is built from the session, the start time with its colons turned into dots, and the
// first eight characters of the run's id. The content is the run's own delivery document followed
// by one list of destinations and one of paths.
TEST(TessalyCloudTest, ADeliveryDocumentEndsWithWhatWentWhere) {
    CloudHarness harness;
    PrintRun run = TessalyCoreTest::sampleRun();
    DeliveryRecord record{"R", run.id, run.session, "2026-03-14T12:00:00Z", {"Folder \u00B7 ~/Music/Tessaly", "Archive"},
                          {"/out/a.wav", "/out/b.zip"}, "https://x.example/docs/m/s", "Label", run.specIds, ""};
    const DocDetail saved = harness.cloud->saveDelivery(run, record);
    EXPECT_EQ(saved.title, "Delivery \u2014 Night Drive \u2014 2026-03-14 09.20.11Z \u2014 6F1C2A9E");
    EXPECT_EQ(saved.docType, "delivery");
    EXPECT_EQ(saved.folderId, harness.cloud->folders()->deliveries.id);
    // The days are masked on both sides because the two texts are rendered one after the other and
    // midnight may fall between them.
    EXPECT_EQ(daysMarked(saved.content), daysMarked(run.deliveryDocument(record.shareURL, "Label") +
                                                    "\n## Delivered\n\n- Folder \u00B7 ~/Music/Tessaly\n- Archive\n\n"
                                                    "- `/out/a.wav`\n- `/out/b.zip`\n"));

    // With both lists empty the heading and its blank lines remain, so the section is written
    // whenever a record is passed, whatever the record holds.
    record.destinations.clear();
    record.paths.clear();
    EXPECT_EQ(daysMarked(harness.cloud->saveDelivery(run, record).content),
              daysMarked(run.deliveryDocument(record.shareURL, "Label") + "\n## Delivered\n\n\n\n\n"));
    // A start time that is too short to hold a clock time goes into the title unchanged. Without a
    // record there is no delivered section at all, and the share link and label are left empty.
    run.startedAt = "2026-03";
    const DocDetail bare = harness.cloud->saveDelivery(run, std::nullopt);
    EXPECT_EQ(daysMarked(bare.content), daysMarked(run.deliveryDocument(std::nullopt, "")));
    EXPECT_EQ(bare.title, "Delivery \u2014 Night Drive \u2014 2026-03 \u2014 6F1C2A9E");
}

// The origin is tried with and without its closing slash and must give the same link. The path
// ends in the document's slug, or in its id when it has none.
TEST(TessalyCloudTest, ShareLinksJoinTheOriginWithOneSlash) {
    for (const std::string origin : {"https://halvorne.example", "https://halvorne.example/"}) {
        SCOPED_TRACE(origin);
        CloudHarness harness("Maren", origin);
        const auto doc = harness.document("Shared", "text", harness.cloud->ensureFolders().deliveries.id);
        const auto link = harness.cloud->share(doc.id);
        const auto shared = harness.backend->memory.docs()->get(doc.id);
        EXPECT_EQ(link.text(), "https://halvorne.example/docs/m/" + shared.slug.value_or(doc.id));
        EXPECT_EQ(shared.scope, "public");
    }
}

// Served as none, old, new-a, new-b. The two equal times keep the order in which they were served,
// so the sort has to be stable, and the row without a time goes last although it came first.
TEST(TessalyCloudTest, DeliveriesAreListedNewestFirstWithUnstampedRowsLast) {
    CloudHarness harness;
    harness.cloud->ensureFolders();
    harness.backend->log->page = [](const KeloAPIKit::DocListQuery&) -> std::optional<DocPage> {
        DocPage page;
        page.docs = {DocSummary{.id = "none"}, DocSummary{.id = "old", .updatedAt = "2026-01-01T00:00:00Z"},
                     DocSummary{.id = "new-a", .updatedAt = "2026-02-01T00:00:00Z"},
                     DocSummary{.id = "new-b", .updatedAt = "2026-02-01T00:00:00Z"}};
        return page;
    };
    std::vector<std::string> ids;
    for (const auto& row : harness.cloud->listDeliveries())
        ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new-a", "new-b", "old", "none"}));
}

// Builds a run that can really be uploaded: each receipt's path names a file in the scratch folder
// and its digest is taken from that file. Receipts 0 and 2 pass and 1 fails, so files[0] of an
// upload belongs to receipt 0 and files[1] to receipt 2.
struct UploadHarness : CloudHarness {
    TessalyCoreTest::ScratchFolder scratch;
    PrintRun run = TessalyCoreTest::sampleRun();
    UploadHarness() {
        run.receipts = {TessalyCoreTest::sampleReceipt("Master", "Master.wav"),
                        TessalyCoreTest::sampleReceipt("TV", "TV.wav"),
                        TessalyCoreTest::sampleReceipt("Inst", "Inst.wav")};
        run.receipts[1].verdict = {false, {"too loud"}, std::nullopt};
        // The seed also lengthens the file, giving 3000, 3001 and 3002 bytes, so the prints differ
        // in content and in size and cannot be mistaken for one another.
        unsigned seed = 0;
        for (auto& receipt : run.receipts) {
            receipt.path = (scratch.path() / receipt.file).string();
            TessalyCoreTest::writeBytes(receipt.path, TessalyCoreTest::noise(3000 + seed, seed));
            // Has to follow the write, as it hashes the file on disk. The fixture's own digest
            // does not match these bytes.
            receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
            ++seed;
        }
    }
};

// Files are sent in receipt order with the failed print left out, and the document then lists the
// paths the service gave them. The paths are known only after the uploads, so the document cannot
// be written first.
TEST(TessalyCloudTest, UploadSendsThePassedPrintsThenSavesAndSharesTheirDocument) {
    UploadHarness harness;
    const auto result = harness.cloud->upload(harness.run);
    const auto uploads = harness.backend->log->uploads();
    ASSERT_EQ(uploads.size(), 2u) << "the failed print stays behind";
    EXPECT_TRUE(uploads == TessalyCoreTest::passedUploads(harness.run.receipts));
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(daysMarked(result.document.content),
              daysMarked(harness.run.deliveryDocument(std::nullopt, "") + "\n## Delivered\n\n- Halvorne\n\n- `" +
                         result.files[0].publicPath + "`\n- `" + result.files[1].publicPath + "`\n"));
    // The slug the in-memory service makes from the title, its dashes escaped in the path.
    EXPECT_EQ(result.link.text(),
              "https://halvorne.example/docs/m/"
              "delivery-%E2%80%94-night-drive-%E2%80%94-2026-03-14-09.20.11z-%E2%80%94-6f1c2a9e");
    // Sharing comes last, once the document is stored with its paths, so the link is handed out
    // for a finished document.
    const auto calls = harness.backend->log->calls();
    EXPECT_EQ(calls.back(), "docs.share " + result.document.id + " public");
}

/// The file names of the uploads the back end saw since the log was cleared.
std::vector<std::string> sentNames(const CloudHarness& harness) {
    std::vector<std::string> sent;
    for (const auto& upload : harness.backend->log->uploads())
        sent.push_back(upload.filename);
    return sent;
}

// Two things are recognised separately: the document by the run it records, and each stored file
// by what the local store kept about it. The cases run on one harness and build on each other, so
// their order matters.
TEST(TessalyCloudTest, DeliveringARunAgainUpdatesItsDocumentAndSendsOnlyWhatThisMachineSentAndIsStill) {
    UploadHarness harness;
    const TessalyCore::LocalStore store(harness.scratch.path() / "store");
    const auto first = harness.cloud->upload(harness.run, store);
    ASSERT_EQ(first.files.size(), 2u);
    // Rebuilds the expected text from the paths of the given upload, since a print that is sent
    // again gets a new path and the document has to follow it.
    const auto documentIn = [&](const TessalyCloud::Upload& upload) {
        return harness.run.deliveryDocument(std::nullopt, "") + "\n## Delivered\n\n- Halvorne\n\n- `" +
               upload.files[0].publicPath + "`\n- `" + upload.files[1].publicPath + "`\n";
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<TessalyCore::LocalStore> store;
        std::vector<std::string> sent; ///< the prints uploaded again
        std::vector<bool> kept;        ///< per passed print: the earlier stored file named again
    };
    const Case cases[] = {
        {"unchanged", [] {}, store, {}, {true, true}},
        {"a stored file was removed", [&] { harness.backend->memory.files()->remove(first.files[0].id); }, store,
         {"Master.wav"}, {false, true}},
        {"a print holds other bytes",
         [&] {
             // Receipt 2 is the second passed print, hence kept is {true, false}. File and digest
             // change together, so the print is valid but no longer the one that was kept.
             auto& receipt = harness.run.receipts[2];
             TessalyCoreTest::writeBytes(receipt.path, TessalyCoreTest::noise(4000, 9));
             receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
         },
         store, {"Inst.wav"}, {true, false}},
        {"uploads kept before their size and creation time were",
         [&] {
             // The stores held by the cases were made before this edit, so the case works because
             // the file is read again for each upload. Entries without a size and creation time
             // are not accepted as proof, and both prints are sent.
             const auto file = harness.scratch.path() / "store" / "uploads.json";
             auto kept = nlohmann::json::parse(TessalyCoreTest::readBytes(file));
             for (auto& entry : kept) {
                 entry.erase("sizeBytes");
                 entry.erase("createdAt");
             }
             TessalyCoreTest::writeBytes(file, kept.dump());
         },
         store, {"Master.wav", "Inst.wav"}, {false, false}},
        {"without the local store", [] {}, std::nullopt, {"Master.wav", "Inst.wav"}, {false, false}},
    };
    // Comparison is with the upload just before, not the first one: after the removed file was
    // sent again, its replacement is what the next case should find reused.
    auto earlier = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        harness.backend->log->clear();
        const auto again = harness.cloud->upload(harness.run, c.store);
        EXPECT_EQ(sentNames(harness), c.sent);
        ASSERT_EQ(again.files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(again.files[i] == earlier.files[i], c.kept[i]) << i;
        // Even without the local store the document is the same one, because the run is found in
        // the workspace. Title, link and the number of deliveries therefore stay as they were.
        EXPECT_EQ(again.document.id, first.document.id);
        EXPECT_EQ(daysMarked(again.document.content), daysMarked(documentIn(again)));
        EXPECT_EQ(again.link.text(), first.link.text());
        EXPECT_TRUE(harness.backend->log->callsStarting("docs.create").empty());
        EXPECT_EQ(harness.cloud->listDeliveries().size(), 1u);
        earlier = again;
    }
}

// A kept upload is looked up by digest and name together. By digest alone, a renamed print would
// be delivered under its old name; by name alone, changed bytes would be missed.
TEST(TessalyCloudTest, TheSameBytesUnderAnotherNameAreUploadedUnderThatNameAndEachNameKeepsItsUpload) {
    UploadHarness harness;
    const TessalyCore::LocalStore store(harness.scratch.path() / "store");
    const auto first = harness.cloud->upload(harness.run, store);
    ASSERT_EQ(first.files.size(), 2u);

    // The Master's very bytes, delivered by a run that names the version otherwise.
    PrintRun renamed = harness.run;
    // A new id makes this another run with a document of its own, while the unchanged print can
    // still be reused across runs.
    renamed.id = "0D9B7C11-0000-4000-8000-000000000001";
    renamed.receipts[0].file = "Master v2.wav";
    harness.backend->log->clear();
    const auto second = harness.cloud->upload(renamed, store);
    EXPECT_EQ(sentNames(harness), std::vector<std::string>{"Master v2.wav"});
    ASSERT_EQ(second.files.size(), 2u);
    EXPECT_EQ(second.files[0].originalFilename, "Master v2.wav");
    // The other print has the same bytes and the same name in both runs, so the second run names
    // the stored file of the first.
    EXPECT_EQ(second.files[1], first.files[1]);

    // Delivers both runs in turn and expects no upload from either. If the second name had
    // displaced the first in the store, the first run would send its print again.
    const auto deliveredAgainSendNothing = [&] {
        for (const PrintRun* run : {&harness.run, &renamed}) {
            harness.backend->log->clear();
            const auto again = harness.cloud->upload(*run, store);
            EXPECT_EQ(sentNames(harness), std::vector<std::string>{});
            ASSERT_EQ(again.files.size(), 2u);
            EXPECT_EQ(again.files[0].originalFilename, run->receipts[0].file);
        }
    };
    // Each name keeps its own upload.
    deliveredAgainSendNothing();

    // Uploads kept before names were are known by the name the workspace shows for them.
    auto kept = nlohmann::json::parse(TessalyCoreTest::readBytes(harness.scratch.path() / "store" / "uploads.json"));
    // The three entries are the two prints of the first run and the renamed one. The failed print
    // was not sent and so is not kept.
    ASSERT_EQ(kept.size(), 3u);
    for (auto& entry : kept)
        entry.erase("name");
    TessalyCoreTest::writeBytes(harness.scratch.path() / "store" / "uploads.json", kept.dump());
    deliveredAgainSendNothing();
    // The same bytes under a third name, with the stored names still missing from the older
    // entries: the name the workspace shows matches none of them, so this print has to be sent.
    PrintRun third = renamed;
    third.id = "A7E3F2D4-0000-4000-8000-000000000002";
    third.receipts[0].file = "Master (alt).wav";
    harness.backend->log->clear();
    harness.cloud->upload(third, store);
    EXPECT_EQ(sentNames(harness), std::vector<std::string>{"Master (alt).wav"});
}

TEST(TessalyCloudTest, AnUploadTheSharedDocumentNamesIsNeverTakenForAPrintsBytes) {
    UploadHarness harness;
    const TessalyCore::LocalStore store(harness.scratch.path() / "store");
    // Uploaded without a store, so this machine keeps no proof of what it sent. The document
    // exists, but the paths in it are text that others in the workspace can edit.
    const auto first = harness.cloud->upload(harness.run);
    // Someone in the workspace uploads older bytes under the print's name and puts them in the
    // document's list, where the receipt's SHA-256 stands beside the name.
    const auto planted = harness.backend->memory.files()->upload("Master.wav", "audio/wav", "older bytes");
    auto content = first.document.content;
    content.replace(content.find(first.files[0].publicPath), first.files[0].publicPath.size(), planted.publicPath);
    harness.backend->memory.docs()->update(first.document.id, std::nullopt, content);
    // A kept upload of these bytes whose file is now stored under another path proves nothing.
    TessalyCore::LocalStore(harness.scratch.path() / "store")
        .keepUpload({harness.run.receipts[0].sha256, "https://halvorne.example/", planted.id, planted.publicPath + "x"});

    harness.backend->log->clear();
    const auto again = harness.cloud->upload(harness.run, store);
    // Both prints go up again. The planted path stands in the document but is not used as proof,
    // and the kept entry names a path that differs by one character from the stored file's, so it
    // does not count either.
    EXPECT_EQ(sentNames(harness), (std::vector<std::string>{"Master.wav", "Inst.wav"}));
    EXPECT_TRUE(harness.backend->log->uploads() == TessalyCoreTest::passedUploads(harness.run.receipts));
    EXPECT_EQ(again.document.id, first.document.id);
    // The document is written anew from the files just sent, so the planted path has to be gone
    // from it.
    EXPECT_EQ(again.document.content.find(planted.publicPath), std::string::npos);
}

/// The SHA-256 of the bytes the workspace serves at each path the delivery document lists.
std::vector<std::string> linkedDigests(const CloudHarness& harness, const DocDetail& document) {
    std::vector<std::string> digests;
    const std::string& text = document.content;
    // The search starts at the delivered section, so lists earlier in the document are skipped,
    // and the backtick in the pattern passes over the destinations, which have none. Without the
    // section both searches give npos and the result is empty.
    for (auto at = text.find("\n- `", text.find("## Delivered")); at != std::string::npos;
         at = text.find("\n- `", at + 1)) {
        // Four characters lie before the path: the line break, the dash, the space and the
        // backtick. The path runs to the next backtick.
        const auto start = at + 4;
        KeloAPIKit::StoredFile linked;
        linked.publicPath = text.substr(start, text.find('`', start) - start);
        digests.push_back(TessalyCore::SHA256::hex(harness.backend->memory.files()->download(linked)));
    }
    return digests;
}

// The counterpart of linkedDigests: the digests of the passed prints in receipt order, which is
// also the order of the document's list. Equal vectors mean that each listed path serves the right
// print.
std::vector<std::string> passedDigests(const PrintRun& run) {
    std::vector<std::string> digests;
    for (const auto& receipt : run.receipts)
        if (receipt.verdict.pass) digests.push_back(receipt.sha256);
    return digests;
}

// An id or path kept on this machine may point to someone else's file after a restart. Each case
// removes one more difference between the two files, until nothing but the bytes is left to
// compare.
TEST(TessalyCloudTest, AWorkspaceRestartedEmptyGivesAKeptIdToAnotherFileWhichIsNeverLinked) {
    struct Case {
        const char* name;
        std::size_t otherSize; ///< of the other member's prints; 0: the size of ours
        std::chrono::seconds later;
    };
    // The in-memory workspace counts its ids from the same start after a restart and stamps its
    // files to the minute: in the same second, id, path, name, size and creation time all
    // match, and only the bytes tell the files apart.
    const Case cases[] = {{"another size in the same minute", 5000, std::chrono::seconds(0)},
                          {"the same size a minute later", 0, std::chrono::minutes(1)},
                          {"the same size in the same second", 0, std::chrono::seconds(0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadHarness harness;
        // The service's clock reads this variable by reference, so a case moves time simply by
        // adding to it between the two restarts.
        Support::TimePoint now = fixedNow();
        const auto clock = [&now] { return now; };
        // Back end and actor are replaced together: an old actor would go on using the old
        // workspace and the folders it kept from it. The local store is not touched, as it belongs
        // to the machine.
        const auto restart = [&] {
            harness.backend = std::make_shared<CloudBackend>(true, "https://halvorne.example/", clock);
            harness.cloud = harness.make("Maren");
        };
        // The first workspace is also made through restart, so both count their ids from the same
        // start and run on the same clock.
        restart();
        const TessalyCore::LocalStore store(harness.scratch.path() / "store");
        const auto first = harness.cloud->upload(harness.run, store);

        // Restarted empty, the workspace counts its ids from the same start: another member's
        // delivery of other bytes under the same names gets the ids this machine kept.
        now += c.later;
        restart();
        PrintRun theirs = harness.run;
        theirs.id = "0D9B7C11-0000-4000-8000-000000000001";
        for (auto& receipt : theirs.receipts) {
            // 0 takes the size of our own print, for example 3000 bytes for the first. The content
            // still differs, because seed 7 is not among the seeds 0 to 2 used for ours.
            const auto size = c.otherSize ? c.otherSize : fs::file_size(receipt.path);
            receipt.path = (harness.scratch.path() / ("theirs " + receipt.file)).string();
            TessalyCoreTest::writeBytes(receipt.path, TessalyCoreTest::noise(size, 7));
            receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        }
        // Sent without a store, as another machine would do it, so what this machine kept about
        // its own uploads stays in place.
        const auto planted = harness.cloud->upload(theirs);
        ASSERT_EQ(planted.files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // These assertions guard the setup: if the ids or paths did not coincide, the kept
            // entries would fail for a simpler reason and the case would prove nothing.
            ASSERT_EQ(planted.files[i].id, first.files[i].id) << i;
            ASSERT_EQ(planted.files[i].publicPath, first.files[i].publicPath) << i;
        }

        harness.backend->log->clear();
        const auto again = harness.cloud->upload(harness.run, store);
        EXPECT_EQ(sentNames(harness), (std::vector<std::string>{"Master.wav", "Inst.wav"}));
        EXPECT_TRUE(harness.backend->log->uploads() == TessalyCoreTest::passedUploads(harness.run.receipts));
        ASSERT_EQ(again.files.size(), 2u);
        // Checks the outcome that matters: whatever the document links to, the bytes served there
        // are those of this run's passed prints.
        EXPECT_EQ(linkedDigests(harness, again.document), passedDigests(harness.run));

        // What it sent now is proven, and named again.
        harness.backend->log->clear();
        // The failed entries must have been replaced by the new uploads. If the old ones stayed,
        // each delivery would send the prints again.
        const auto third = harness.cloud->upload(harness.run, store);
        EXPECT_EQ(sentNames(harness), std::vector<std::string>{});
        EXPECT_EQ(third.files, again.files);
    }
}

// A usable digest stated by the workspace settles the matter either way, without a download. If
// none is stated, or the text is not a digest, the file is read back and hashed; if that fails
// too, the print is sent again and the delivery goes on.
TEST(TessalyCloudTest, AKeptUploadIsNamedAgainOnlyOnceItsBytesAreProven) {
    const auto digestOf = [](const std::string& bytes) -> std::optional<std::string> {
        return TessalyCore::SHA256::hex(bytes);
    };
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::string&)> statedDigest;
        bool readFails;
        std::vector<std::string> sent;
        std::size_t readBack; ///< files read back from their public paths (a failed read not counted)
    };
    const Case cases[] = {
        {"the workspace states the print's digest", digestOf, false, {}, 0},
        {"the workspace states it in capitals",
         [&](const std::string& bytes) -> std::optional<std::string> {
             // Hex digits mean the same in capitals, so the comparison has to ignore letter case;
             // otherwise a correct file would be sent again.
             return Support::Text::uppercased(*digestOf(bytes));
         },
         false, {}, 0},
        {"the workspace states another digest",
         [&](const std::string& bytes) { return digestOf(bytes + "x"); }, false, {"Master.wav", "Inst.wav"}, 0},
        {"no digest stated: read back and hashed", nullptr, false, {}, 2},
        {"a stated digest that is no digest text is passed over",
         [](const std::string&) -> std::optional<std::string> { return "sha-256 pending"; }, false, {}, 2},
        {"no digest stated and the read back fails", nullptr, true, {"Master.wav", "Inst.wav"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadHarness harness;
        const TessalyCore::LocalStore store(harness.scratch.path() / "store");
        const auto first = harness.cloud->upload(harness.run, store);
        // Set after the first upload, so that one goes through with the ordinary answers and the
        // case affects just the check of the kept files.
        harness.backend->log->statedDigest = c.statedDigest;
        if (c.readFails)
            harness.backend->log->before = [](const std::string& call) {
                if (call.starts_with("files.download")) throw KeloError::transport("the server's answer is too large");
            };
        harness.backend->log->clear();
        const auto again = harness.cloud->upload(harness.run, store);
        EXPECT_EQ(sentNames(harness), c.sent);
        EXPECT_EQ(harness.backend->log->callsStarting("files.download").size(), c.readBack);
        ASSERT_EQ(again.files.size(), 2u);
        // The ids match the first upload's exactly when nothing was sent, because in these cases
        // either both prints are reused or both are uploaded again.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(again.files[i].id == first.files[i].id, c.sent.empty()) << i;
        EXPECT_EQ(linkedDigests(harness, again.document), passedDigests(harness.run));
    }
}

// Two runs differ by 37 seconds and two share the same second, so the title needs the seconds and
// the start of the id. Sets drop duplicates, so three entries mean that all three titles and links
// differ.
TEST(TessalyCloudTest, TwoRunsStartedInOneMinuteGetDocumentsAndLinksOfTheirOwn) {
    UploadHarness harness;
    PrintRun later = harness.run, sameSecond = harness.run;
    later.id = "0D9B7C11-0000-4000-8000-000000000001";
    later.startedAt = "2026-03-14T09:20:48Z";
    sameSecond.id = "A7E3F2D4-0000-4000-8000-000000000002";
    std::set<std::string> titles, links;
    for (const PrintRun& run : {harness.run, later, sameSecond}) {
        const auto upload = harness.cloud->upload(run);
        titles.insert(upload.document.title);
        links.insert(upload.link.text());
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Delivery \u2014 Night Drive \u2014 2026-03-14 09.20.11Z \u2014 6F1C2A9E",
                                             "Delivery \u2014 Night Drive \u2014 2026-03-14 09.20.48Z \u2014 0D9B7C11",
                                             "Delivery \u2014 Night Drive \u2014 2026-03-14 09.20.11Z \u2014 A7E3F2D4"}));
    EXPECT_EQ(links.size(), 3u);
}

// The run's document is recognised by its content and not by its title. An upload that finds it
// leaves the title alone, so a document with a title of another form is updated in place and no
// second one appears.
TEST(TessalyCloudTest, ARunsDocumentUnderTheTitleOfEarlierVersionsIsStillUpdated) {
    UploadHarness harness;
    const auto first = harness.cloud->upload(harness.run);
    harness.backend->memory.docs()->update(first.document.id, "Delivery \u2014 Night Drive \u2014 2026-03-14T09:20",
                                           std::nullopt);
    const auto again = harness.cloud->upload(harness.run);
    EXPECT_EQ(again.document.id, first.document.id);
    EXPECT_EQ(again.document.title, first.document.title);
    EXPECT_EQ(harness.cloud->listDeliveries().size(), 1u);
}

// The document found for a run carries a JSON block that anyone in the workspace can change. The
// first block has 4194305 brackets, one more than 4 MiB; the second has 65536, far below that size
// but nested just as deep, so both size and depth have to be limited.
TEST(TessalyCloudTest, AHostileDataBlockInTheRunsDocumentIsRefusedQuicklyAndNotTakenOver) {
    struct Case {
        const char* name;
        std::size_t brackets;
    };
    const Case cases[] = {{"past the size of any delivery document", (std::size_t{4} << 20) + 1},
                          {"nested past any delivery document", std::size_t{64} << 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadHarness harness;
        const auto first = harness.cloud->upload(harness.run);
        const std::string content = TessalyCore::KeloDocText::replacingDataBlock(first.document.content, "json",
                                                                                 std::string(c.brackets, '['));
        // Confirms that the block was really put into the document and can be read back at full
        // length, so the refusal below is a refusal of this block.
        ASSERT_EQ(TessalyCore::KeloDocText::dataBlockOf(content, "json")->size(), c.brackets);
        harness.backend->memory.docs()->update(first.document.id, std::nullopt, content);

        harness.backend->log->clear();
        // A steady clock, so a change of the system time during the test cannot distort the
        // measured span.
        const auto began = std::chrono::steady_clock::now();
        const auto again = harness.cloud->upload(harness.run);
        // Parsed whole, a block of 16 MiB took minutes and gigabytes; refused, a few MiB take
        // moments even on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
        // A document whose block is refused is treated as not belonging to the run: a new one is
        // created and the old one keeps its text unchanged.
        EXPECT_NE(again.document.id, first.document.id);
        EXPECT_EQ(harness.backend->memory.docs()->get(first.document.id).content, content);
        EXPECT_EQ(harness.backend->log->callsStarting("docs.create").size(), 1u);
    }
}

// One document has the same session and start second but another run id; the other has the right
// run id but records a folder delivery. Both the run and the kind of delivery have to match, so a
// third document is created.
TEST(TessalyCloudTest, ADocumentOfAnotherRunOrOfAFolderDeliveryIsNotTakenOver) {
    UploadHarness harness;
    PrintRun other = harness.run;
    other.id = "OTHER-RUN"; // same session and start second
    harness.cloud->upload(other);
    auto record = DeliveryRecord::make(harness.run.id, harness.run.session, {"Folder \u00B7 ~/Music/Tessaly"},
                                       {"/out/Master.wav"}, std::nullopt, "", {}, "");
    harness.cloud->saveDelivery(harness.run, record);
    harness.backend->log->clear();
    const auto mine = harness.cloud->upload(harness.run);
    EXPECT_EQ(harness.backend->log->uploads().size(), 2u);
    EXPECT_EQ(harness.backend->log->callsStarting("docs.create").size(), 1u);
    EXPECT_EQ(harness.cloud->listDeliveries().size(), 3u);
    // The other run's id must not appear in the new document, which would show that its content
    // had been carried over.
    EXPECT_EQ(mine.document.content.find("OTHER-RUN"), std::string::npos);
}

// Receipt 0 is a passed print whose file is gone. The upload must stop with a DeliveryError before
// it sends a file or creates a document, so the workspace holds no partial delivery.
TEST(TessalyCloudTest, AMissingPrintStopsTheUploadBeforeAnythingIsSent) {
    UploadHarness harness;
    fs::remove(harness.run.receipts[0].path);
    EXPECT_THROW(harness.cloud->upload(harness.run), TessalyCore::DeliveryError);
    EXPECT_TRUE(harness.backend->log->uploads().empty());
    EXPECT_TRUE(harness.backend->log->callsStarting("docs.create").empty());
}

// The texts are compared whole, since they are shown as they are. notFound puts the given subject
// in front, so a caller passes the kind of thing along with its id.
TEST(TessalyCloudTest, TheErrorsReadAsTheUserSeesThem) {
    EXPECT_EQ(TessalyCloudError::notFound("spec row r9").description(), "spec row r9 not found in the workspace");
    EXPECT_EQ(TessalyCloudError::notSignedIn().description(), "sign in to Halvorne first");
    EXPECT_EQ(TessalyCloudError::noEngineer().description(),
              "no engineer name for the Tessaly folder: type your name in Settings \u203A Workspace");
}

} // namespace
