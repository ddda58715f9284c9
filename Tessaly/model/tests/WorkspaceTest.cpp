/*
 * Tests how the application model keeps its Spec Sheet, recipes, print lists and delivery records
 * in step with a cloud workspace held in memory. A harness builds a model over that back end and a
 * local store; a test acts through the model, calls settle() so that queued work runs, then
 * compares the model's sheet with the local file and the service's document. Web edits are played
 * by writing to the back end without telling the model, failures by a hook that throws, and a
 * relaunch by calling make() again. Some tests hold back settle() on purpose, to catch work still
 * in flight. The delivery tests add a run with files on disk and follow it into the log, the toast
 * and the record.
 */
#include "Tessaly/model/AppModel.hpp"

#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/print/SHA256.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/testing/CloudBackend.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "platform/foundation/KeloError.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using KeloAPIKit::DocDetail;
using KeloAPIKit::KeloError;
using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyCore::Shipped;
using TessalyCore::SpecSheet;
using TessalyCoreTest::CloudBackend;
using TessalyCoreTest::daysMarked;
using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;

constexpr const char* seedEmail = "maren@halvorne.example";
constexpr const char* seedEngineer = "Maren O."; // the seed profile's display name

/// A model over the in-memory back end, started signed out, as a fresh launch is.
struct WorkspaceHarness : ModelHarness {
    // The same object as `backend`, kept under its concrete type so that tests can reach its log,
    // its memory and its failure hook. Whoever replaces one pointer must replace the other, or the
    // helpers here would look at a back end the model does not use.
    std::shared_ptr<CloudBackend> platform = std::make_shared<CloudBackend>(false);
    // The base class is constructed before this member, so `storeRoot` already has its value here.
    fs::path localSheet = storeRoot / "spec-sheet.kelo";

    WorkspaceHarness() {
        // Must come before make(), which builds the model over whatever `backend` holds at that
        // moment.
        backend = platform;
        make();
        settle();
    }
    /// Signs in with the seed account and connects, as the settings window does.
    void signIn() {
        // The callback copies the handle to the current model rather than capturing the harness,
        // so it connects the model that signed in even if make() has since put another in its
        // place.
        model->session()->signIn(seedEmail, "kelo", [model = model] { model->connectCloud(); });
        settle();
    }
    void connect() {
        model->connectCloud();
        settle();
    }
    /// The workspace's Spec Sheet document as the service holds it now.
    DocDetail specDocument() const { return platform->memory.docs()->get(model->specDoc.get()->id); }
};

// Takes any range whose elements have a `name`, so recipes and print lists share it.
std::vector<std::string> names(const auto& records) {
    std::vector<std::string> found;
    for (const auto& record : records)
        found.push_back(record.name);
    // Sorted so that two lists compare equal whatever order the service or the shipped data gives
    // them in.
    std::sort(found.begin(), found.end());
    return found;
}

// The empty call log is checked before the explicit connect, so it proves that the start alone
// asks the service for nothing. The connect that follows is made without a session and must leave
// the workspace pointer null.
TEST(Workspace, AStartSignedOutLeavesTheWorkspaceAlone) {
    WorkspaceHarness harness;
    EXPECT_TRUE(harness.model->session()->state().is<KeloAPIKit::SessionState::SignedOut>());
    EXPECT_FALSE(harness.model->cloud());
    EXPECT_FALSE(harness.model->cloudError.get());
    EXPECT_TRUE(harness.platform->log->calls().empty());
    harness.connect();
    EXPECT_FALSE(harness.model->cloud());
}

// Connects twice. The first connect finds an empty workspace and creates folders and documents;
// the second must find them again and create nothing.
TEST(Workspace, SigningInBuildsTheFolderTreeAndBringsTheDocumentsHome) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.cloud());
    EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
    EXPECT_EQ(model.cloud()->engineer(), seedEngineer);

    const auto folders = model.cloud()->folders();
    ASSERT_TRUE(folders);
    const auto created = harness.platform->log->callsStarting("folders.create");
    // Six creations for one engineer, in order: the product folder at the top comes first, because
    // the folders below need their parent's id.
    ASSERT_EQ(created.size(), 6u);
    EXPECT_EQ(created[0], "folders.create Tessaly in top");
    EXPECT_EQ(folders->root.name, seedEngineer);

    ASSERT_TRUE(model.specDoc.get());
    const DocDetail& document = *model.specDoc.get();
    EXPECT_EQ(document.title, std::string("Spec Sheet \u2014 ") + seedEngineer);
    EXPECT_EQ(document.folderId, folders->specs.id);
    // Rendering the starter sheet at the harness's fixed time gives the same text as the model
    // wrote, so the documents can be compared as strings rather than as parsed sheets.
    EXPECT_EQ(document.content, Shipped::starterSpecSheet(seedEngineer).render(TessalyModelTest::fixedNow()));
    EXPECT_EQ(model.specSheet.get(), SpecSheet::parse(document.content));
    // The local file is the document's text byte for byte, not a second rendering of the parsed
    // sheet.
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), document.content);

    EXPECT_EQ(names(model.recipes.get()), names(Shipped::recipes()));
    EXPECT_EQ(names(model.printLists.get()), names(Shipped::printLists()));
    // One document for the Spec Sheet plus one for each shipped recipe and print list. A larger
    // number would mean that something was seeded twice.
    EXPECT_EQ(harness.platform->log->callsStarting("docs.create").size(),
              1 + Shipped::recipes().size() + Shipped::printLists().size());

    // Forgets the first connect's calls, so that the empty lists below speak for the second
    // connect only.
    harness.platform->log->clear();
    harness.connect();
    EXPECT_TRUE(harness.platform->log->callsStarting("folders.create").empty());
    EXPECT_TRUE(harness.platform->log->callsStarting("docs.create").empty());
    EXPECT_EQ(model.specDoc.get()->id, document.id);
    EXPECT_FALSE(model.cloudError.get());
}

TEST(Workspace, TheEngineerNameSettingNamesTheFolder) {
    WorkspaceHarness harness;
    // Set before signing in, because the connect that follows a sign-in is what names the folder.
    // The setting wins over the profile's name in both the folder and the sheet's title.
    harness.model->setEngineerName("Mix Room B");
    harness.signIn();
    ASSERT_TRUE(harness.model->cloud());
    EXPECT_EQ(harness.model->cloud()->folders()->root.name, "Mix Room B");
    EXPECT_EQ(harness.model->specDoc.get()->title, "Spec Sheet \u2014 Mix Room B");
}

/// The engineer folders under "Tessaly" and every document filed in a folder, as the
/// in-memory platform holds them.
struct WorkspaceCount {
    std::vector<std::string> engineers;
    std::size_t folders = 0;
    std::int64_t documents = 0;
    // Compares all three members, so a single comparison of two counts catches a second engineer
    // folder, a stray subfolder or an extra document.
    bool operator==(const WorkspaceCount&) const = default;
};

// Goes over the list twice: the first pass finds the product folder's id, the second its children.
// That way the result does not depend on a parent being listed before its child.
WorkspaceCount count(const CloudBackend& platform) {
    WorkspaceCount found;
    const auto folders = platform.memory.folders()->list();
    // Stays empty when there is no top-level product folder. No engineers are found then, but
    // folders and documents are still counted.
    std::optional<std::string> product;
    for (const auto& folder : folders)
        if (folder.name == "Tessaly" && !folder.parentId) product = folder.id;
    for (const auto& folder : folders) {
        // The test for `product` is needed: a top-level folder has no parent, and an empty parent
        // would compare equal to an empty `product`, so top-level folders would pass for
        // engineers.
        if (product && folder.parentId == product) found.engineers.push_back(folder.name);
        found.documents += folder.docCount;
    }
    found.folders = folders.size();
    return found;
}

// The name reaches the model by three routes, and each must end as "Mix Room B". If a connect used
// the raw name and the service's folder had the trimmed one, the lookup would miss and a second
// tree would appear, which is what comparing the counts before and after a reconnect detects.
TEST(Workspace, ANameWithBlanksAtItsEndsFilesEveryConnectUnderOneFolder) {
    struct Case {
        const char* name;
        // Puts the padded name in place before signing in, while no folder exists yet.
        std::function<void(WorkspaceHarness&)> store;
    };
    // The second case writes the setting's key directly, past setEngineerName(), so trimming on
    // entry is not enough: the name must also be trimmed when it is read. The third uses a
    // no-break space and an ideographic space, which a trim of ASCII blanks would leave.
    const Case cases[] = {
        {"typed into the setting", [](WorkspaceHarness& h) { h.model->setEngineerName("Mix Room B "); }},
        {"kept by an earlier launch",
         [](WorkspaceHarness& h) { h.settings->setText(TessalyModel::AppSettings::engineerNameKey, "Mix Room B "); }},
        {"Unicode blanks", [](WorkspaceHarness& h) { h.model->setEngineerName("\u00A0Mix Room B\u3000"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceHarness harness;
        c.store(harness);
        harness.signIn();
        AppModel& model = *harness.model;
        ASSERT_TRUE(model.cloud());
        EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
        EXPECT_EQ(model.cloud()->engineer(), "Mix Room B");
        EXPECT_EQ(model.specDoc.get()->title, "Spec Sheet \u2014 Mix Room B");
        auto row = *model.specSheet.get().row("streaming-general");
        // An edit that differs from the seed, so the reconnect has something to lose if it were to
        // open a fresh sheet instead of the one already filed.
        row.integratedLUFS = -23;
        model.saveSpecRow(row);
        harness.settle();

        // Taken after settle(), when the edited row has reached the workspace, so the reconnect is
        // the only thing between the two counts.
        const WorkspaceCount first = count(*harness.platform);
        EXPECT_EQ(first.engineers, std::vector<std::string>{"Mix Room B"});
        harness.connect();
        EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
        EXPECT_EQ(count(*harness.platform), first) << "no second engineer tree";
        EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
        EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).row("streaming-general")->integratedLUFS,
                  -23);
    }
}

// Tells apart two inputs that look alike: a name made only of blanks is refused and the old one
// kept, while the empty string is accepted and clears the setting. The result holds a reason when
// the name is refused and is empty when it is taken.
TEST(Workspace, ABlankNameIsRefusedAndNeverNamesAFolder) {
    WorkspaceHarness harness;
    AppModel& model = *harness.model;
    model.setEngineerName("Mix Room B");
    EXPECT_TRUE(model.setEngineerName(" \u00A0\t").has_value()) << "refused with a reason";
    EXPECT_EQ(model.engineerName(), "Mix Room B") << "the stored name stays";
    EXPECT_FALSE(model.setEngineerName("").has_value());
    EXPECT_EQ(model.engineerName(), "") << "cleared: the profile names the folder";

    // A blank name kept by an earlier launch leaves the folder to the profile's name.
    harness.settings->setText(TessalyModel::AppSettings::engineerNameKey, "  ");
    harness.signIn();
    ASSERT_TRUE(model.cloud());
    EXPECT_EQ(model.cloud()->engineer(), seedEngineer);
}

TEST(Workspace, AFailedConnectStopsWhereItFailedAndSaysWhy) {
    WorkspaceHarness harness;
    // Shared rather than captured by value, since the hook is stored as a copy of the lambda and
    // the count has to live on through it.
    auto listings = std::make_shared<int>(0);
    // The hook runs before the call is carried out, so throwing from it stands for a lost
    // connection. The prefix is tested first, so other calls do not move the counter: the Spec
    // Sheet's listing makes it 1 and passes, the next makes it 2 and throws.
    harness.platform->log->before = [listings](const std::string& call) {
        // The second listing is the Recipes folder's, after the Spec Sheet has loaded.
        if (call.starts_with("docs.query") && ++*listings == 2) throw KeloError::offline();
    };
    harness.signIn();
    AppModel& model = *harness.model;
    // The connection itself survives a failed load. Only the steps from the failure on are
    // missing, and the error text tells which kind of failure it was.
    ASSERT_TRUE(model.cloud());
    EXPECT_EQ(model.cloudError.get(), KeloError::offline().description());
    EXPECT_TRUE(model.specDoc.get()) << "the Spec Sheet loaded before the failure stays";
    // The workspace's recipes were never listed, so the model still shows the shipped ones rather
    // than an empty list.
    EXPECT_EQ(model.recipes.get(), Shipped::recipes());

    // An empty hook lets every call through, so the next connect can run to its end and clear the
    // error.
    harness.platform->log->before = nullptr;
    harness.connect();
    EXPECT_FALSE(model.cloudError.get());
}

// Follows one change through four places: the model's sheet, the local file, the stored document
// and the model's own copy of that document. The last must match the stored text, as later saves
// and refreshes start from it.
TEST(Workspace, MarkingARowDatesItInTheFileAndInTheDocument) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    const std::string rowId = model.specSheet.get().rows.front().id;
    bool done = false;
    model.markSpecRowChecked(rowId, [&] { done = true; });
    harness.settle();
    // The completion callback has run by the time the queued work is done.
    EXPECT_TRUE(done);
    // The date can be written out here because the harness works at a fixed time.
    EXPECT_EQ(model.specSheet.get().rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).rows.front().lastVerified, "2026-03-14");
    const DocDetail stored = harness.specDocument();
    EXPECT_EQ(SpecSheet::parse(stored.content).rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(model.specDoc.get()->content, stored.content);
}

// Runs through the whole life of an unsaved edit: the save fails, a further edit is made, a
// connect takes both to the workspace, and only then does a connect read the workspace's sheet
// over the local one.
TEST(Workspace, AFailedSaveIsShownAndTheNextConnectSavesTheLocalSheet) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    const std::string documentId = model.specDoc.get()->id;
    const std::string rowId = model.specSheet.get().rows.front().id;
    // Fails updates only. Reads still work, so what is tested is a failed save and not a machine
    // that is wholly offline.
    harness.platform->log->before = [](const std::string& call) {
        if (call.starts_with("docs.update")) throw KeloError::offline();
    };
    model.markSpecRowChecked(rowId);
    harness.settle();
    EXPECT_EQ(model.cloudError.get(), KeloError::offline().description());
    // After a failed save the model drops its copy of the document, since it can no longer tell
    // what the workspace holds. An empty `specDoc` while connected therefore means "connect again
    // before saving there".
    EXPECT_FALSE(model.specDoc.get());
    // Later edits stay local while the workspace's copy is unknown.
    auto row = model.specSheet.get().rows.front();
    row.target = "Edited offline";
    model.saveSpecRow(row);
    harness.settle();

    harness.platform->log->before = nullptr;
    // A copy of the sheet with both edits, the date and the target, taken before the connect that
    // might change it.
    const SpecSheet local = model.specSheet.get();
    harness.connect();
    EXPECT_FALSE(model.cloudError.get());
    EXPECT_EQ(model.specSheet.get(), local) << "the workspace's older copy does not replace the edits";
    ASSERT_TRUE(model.specDoc.get());
    // The edits go into the document that was there before; the failure does not lead to a second
    // one.
    EXPECT_EQ(model.specDoc.get()->id, documentId);
    const SpecSheet stored = SpecSheet::parse(harness.platform->memory.docs()->get(documentId).content);
    EXPECT_EQ(stored.rows.front().target, "Edited offline");
    EXPECT_EQ(stored.rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).rows, local.rows);

    // Taken: the connect after that reads the workspace again.
    harness.platform->memory.docs()->update(documentId, std::nullopt,
                                            Shipped::starterSpecSheet("Other").render(TessalyModelTest::fixedNow()));
    // With nothing left to save, the workspace is the authority again, and its sheet replaces the
    // local rows. If the mark for pending edits were not cleared by the save, the old rows would
    // win here once more.
    harness.connect();
    EXPECT_EQ(model.specSheet.get().rows, Shipped::starterSpecSheet("Other").rows);
}

TEST(Workspace, TheConnectionIsPublishedFromConnectUntilSignOut) {
    WorkspaceHarness harness;
    AppModel& model = *harness.model;
    EXPECT_FALSE(model.isCloudConnected.get());
    std::vector<bool> seen;
    // The observer looks at cloud() from inside the notification, which pins the order: the
    // pointer is set before `true` is published and is gone before `false` is. Code that reacts to
    // the flag may rely on this.
    const auto watch = model.isCloudConnected.observe([&](bool connected) {
        EXPECT_EQ(connected, model.cloud() != nullptr) << "published once the workspace is in place";
        seen.push_back(connected);
    });
    harness.connect(); // signed out: nothing
    // Also shows that observing does not report the current value at once: after the subscription
    // and a connect without a session, nothing has been seen.
    EXPECT_TRUE(seen.empty());
    harness.signIn();
    EXPECT_TRUE(model.isCloudConnected.get());
    model.session()->signOut();
    harness.settle();
    EXPECT_FALSE(model.isCloudConnected.get());
    harness.signIn();
    // One entry for each real change: signing in, signing out, signing in again. The first,
    // signed-out connect adds none.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

/// The seeded streaming row at -23 LUFS, where the seed has -14.
TessalyCore::SpecRow quieterStreaming(const AppModel& model) {
    // A copy, so the model is untouched until the caller saves the row. The row must exist, as the
    // lookup is dereferenced unchecked.
    auto row = *model.specSheet.get().row("streaming-general");
    row.integratedLUFS = -23;
    return row;
}

TEST(Workspace, AnEditTheWorkspaceHasNotTakenIsSavedIntoItByTheNextConnect) {
    struct Case {
        const char* name;
        // Must leave the harness connected and settled, with the streaming row edited along the
        // way; the loop checks the same end state for each case.
        std::function<void(WorkspaceHarness&)> editThenConnect;
        // Whether a toast tells the engineer that edits were kept. It is expected when the edits
        // were waiting before the connect began, and not checked when they were made during it.
        bool toldSo;
    };
    const Case cases[] = {
        {"edited signed out, then signed in",
         [](WorkspaceHarness& h) {
             h.model->saveSpecRow(quieterStreaming(*h.model));
             h.settle();
             h.signIn();
         },
         true},
        {"edited signed out, the app restarted, then signed in",
         [](WorkspaceHarness& h) {
             h.model->saveSpecRow(quieterStreaming(*h.model));
             h.settle();
             // A new model over the same store. The edit can only come back from disk, and so can
             // the knowledge that the workspace has not taken it yet.
             h.make();
             h.settle();
             EXPECT_EQ(h.model->specSheet.get().row("streaming-general")->integratedLUFS, -23);
             h.signIn();
         },
         true},
        {"edited while a connect waits for the workspace",
         [](WorkspaceHarness& h) {
             h.signIn();
             // Deliberately not settled: the connect is queued but has no answer yet when the row
             // is saved on the next line. The answer must then not put the older workspace row
             // back over the edit.
             h.model->connectCloud();
             h.model->saveSpecRow(quieterStreaming(*h.model));
             h.settle();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceHarness harness;
        c.editThenConnect(harness);
        AppModel& model = *harness.model;
        ASSERT_TRUE(model.specDoc.get());
        EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
        EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
        EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).row("streaming-general")->integratedLUFS,
                  -23);
        // The workspace's document is parsed afresh, so these checks do not lean on the model's
        // own idea of what it saved.
        const SpecSheet stored = SpecSheet::parse(harness.specDocument().content);
        EXPECT_EQ(stored.row("streaming-general")->integratedLUFS, -23);
        EXPECT_EQ(stored.row("spotify"), model.specSheet.get().row("spotify")) << "the other rows are the workspace's";
        if (c.toldSo) {
            EXPECT_EQ(model.toast.get(), "your Spec Sheet edits are kept: 1 row(s) saved to the workspace");
        }

        // Taken: the next connect reads the workspace again, in this launch and the next.
        const std::string documentId = model.specDoc.get()->id;
        harness.platform->memory.docs()->update(documentId, std::nullopt,
                                                Shipped::starterSpecSheet("Other").render(TessalyModelTest::fixedNow()));
        // Relaunched so that the cleared mark is tested on disk as well as in memory. The back end
        // is the same object and still signed in, so connect() is enough without another sign-in.
        harness.make();
        harness.settle();
        harness.connect();
        EXPECT_EQ(harness.model->specSheet.get().rows, Shipped::starterSpecSheet("Other").rows);
    }
}

// A row edited here while signed out goes into the workspace's row of its id cell by cell, as
// a save merges: each side's change is kept, this edit wins only a cell both changed, and a
// column only the workspace knows keeps its cells. A row edited in an earlier launch, whose
// row before the edit is not known, takes the cells only the workspace fills.
TEST(Workspace, APendingRowIsMergedIntoTheWorkspacesRowCellByCell) {
    using Row = TessalyCore::SpecRow;
    struct Case {
        const char* name;
        // Each changes a copy of the same starting row: `here` is the edit on this machine,
        // `there` the one on the web, and `expected` the merged row. Writing the result as changes
        // keeps the untouched cells out of the table.
        std::function<void(Row&)> here, there, expected;
        // Relaunches between the edit and the sign-in, which loses the row as it was before the
        // edit and so forces the weaker merge.
        bool restart = false;
    };
    const auto contact = [](Row& row) { row.otherCells["contact"] = "Ana"; };
    // In the second case this machine sets LUFS to -23 while the web sets -16 and a note. Both
    // sides changed LUFS, so -23 stays; only the web touched the note, so "there" comes in.
    const Case cases[] = {
        {"different cells", [](Row& row) { row.notes = "here"; }, [](Row& row) { row.integratedLUFS = -16; },
         [](Row& row) {
             row.notes = "here";
             row.integratedLUFS = -16;
         }},
        {"the same cell both ways", [](Row& row) { row.integratedLUFS = -23; },
         [](Row& row) {
             row.integratedLUFS = -16;
             row.notes = "there";
         },
         [](Row& row) {
             row.integratedLUFS = -23;
             row.notes = "there";
         }},
        {"a column only the workspace knows", [](Row& row) { row.notes = "here"; }, contact,
         [&](Row& row) {
             row.notes = "here";
             contact(row);
         }},
        {"edited before a restart", [](Row& row) { row.integratedLUFS = -23; }, contact,
         [&](Row& row) {
             row.integratedLUFS = -23;
             contact(row);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceHarness harness;
        harness.signIn();
        // The row both sides start from, copied before either changes it.
        const Row before = *harness.model->specSheet.get().row("spotify");
        // The web editor changes the row; this machine, signed out, does not see it.
        SpecSheet onTheWeb = SpecSheet::parse(harness.specDocument().content);
        // A rendered table has only the columns the sheet lists, so "contact" is added to the
        // standard ones here; without it the extra cell would have no column to be written in.
        onTheWeb.columns = Row::columns();
        onTheWeb.columns.push_back("contact");
        for (auto& row : onTheWeb.rows)
            if (row.id == "spotify") c.there(row);
        harness.platform->memory.docs()->update(harness.model->specDoc.get()->id, std::nullopt,
                                                onTheWeb.render(TessalyModelTest::fixedNow()));
        harness.model->session()->signOut();
        harness.settle();
        // Starts from the row as this machine last saw it, so saving it carries none of the web's
        // changes and the merge has to bring them in.
        Row edited = before;
        c.here(edited);
        harness.model->saveSpecRow(edited);
        harness.settle();
        if (c.restart) {
            harness.make();
            harness.settle();
        }
        harness.signIn();

        AppModel& model = *harness.model;
        EXPECT_FALSE(model.cloudError.get());
        Row expected = before;
        c.expected(expected);
        // Whole rows are compared, so a cell lost or wrongly taken anywhere in the row fails the
        // case, not just the cells it names.
        EXPECT_EQ(model.specSheet.get().row("spotify"), expected);
        EXPECT_EQ(SpecSheet::parse(harness.specDocument().content).row("spotify"), expected);
        EXPECT_EQ(model.toast.get(), "your Spec Sheet edits are kept: 1 row(s) saved to the workspace");
    }
}

TEST(Workspace, ASavedRowKeepsTheRowsChangedInTheWorkspaceSinceTheConnectAndNamesAClash) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.specDoc.get());
    // The web editor changes two rows after the connect read the sheet.
    SpecSheet onTheWeb = SpecSheet::parse(harness.specDocument().content);
    // One row is changed only on the web and the other on both sides. For the second the connect
    // read -14, the web wrote -16 and this machine saves -23.
    for (auto& row : onTheWeb.rows) {
        if (row.id == "spotify") row.notes = "from the web editor";
        if (row.id == "streaming-general") row.integratedLUFS = -16;
    }
    harness.platform->memory.docs()->update(model.specDoc.get()->id, std::nullopt,
                                            onTheWeb.render(TessalyModelTest::fixedNow()));

    // The model still holds the sheet from the connect. The save therefore has to read the
    // document again and merge before it writes, or the note on the other row would be lost.
    model.saveSpecRow(quieterStreaming(model));
    harness.settle();
    EXPECT_FALSE(model.cloudError.get());
    const SpecSheet stored = SpecSheet::parse(harness.specDocument().content);
    EXPECT_EQ(stored.row("spotify")->notes, "from the web editor");
    EXPECT_EQ(stored.row("streaming-general")->integratedLUFS, -23);
    // The merged sheet comes back into the model and the local file too, so the web's note shows
    // here without another connect.
    EXPECT_EQ(model.specSheet.get(), stored);
    EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)), stored);
    // Shown as a failure although the save went through, because a value from the web was
    // overruled and the engineer should know which row it was.
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure("spec row streaming-general changed both here and in "
                                                          "the workspace: your version was kept"));
    EXPECT_EQ(model.specDoc.get()->content, harness.specDocument().content);
}

/// Ways a workspace's Spec Sheet document stops reading as the sheet it was: replaced by a note,
/// emptied, with a table's id header renamed (its rows no longer read), or with a column of
/// a table renamed or repeated (the table is damaged: `unread` says how).
struct Damage {
    const char* name;
    // Gets the document's current text and returns the damaged one. It writes nothing itself; each
    // test decides when the result goes into the workspace.
    std::function<std::string(const std::string& content)> damaged;
    // Null when the text merely has fewer readable rows, or none. When set, it is the exact reason
    // the question must quote, and refusedText() then uses it instead of the number of lost rows.
    const char* unread = nullptr;
};
const Damage damages[] = {
    {"replaced by a note", [](const std::string&) { return std::string("# Notes\n\nCall the label on Monday.\n"); }},
    {"emptied", [](const std::string&) { return std::string(); }},
    {"a table's header renamed",
     [](std::string content) {
         // Finds the first such header, so only one table is hit. The 6 passed to replace() is the
         // length of "| id |".
         const auto header = content.find("| id |");
         EXPECT_NE(header, std::string::npos);
         return content.replace(header, 6, "| key |");
     }},
    {"a column renamed on the web",
     [](std::string content) {
         // Here 8 is the length of "| LUFS |", so the header changes its name and the bars around
         // it stay, which keeps the number of columns.
         const auto header = content.find("| LUFS |");
         EXPECT_NE(header, std::string::npos);
         return content.replace(header, 8, "| Loudness |");
     },
     "the table under \"Platform\" has no column \"LUFS\""},
    {"a column's header repeated",
     [](std::string content) {
         // The 10 characters of "| TP max |" make way for a second "| LUFS |": the column count is
         // right, but one name is missing and another appears twice.
         const auto header = content.find("| TP max |");
         EXPECT_NE(header, std::string::npos);
         return content.replace(header, 10, "| LUFS |");
     },
     "the table under \"Platform\" has the column \"LUFS\" twice"},
    {"a row's last two cells cut on the web",
     [](std::string content) {
         // The separator line ends the first table's header, so the line after it is that table's
         // first row.
         const auto separator = content.find("|---|");
         EXPECT_NE(separator, std::string::npos);
         const auto row = content.find('\n', separator) + 1;
         const auto end = content.find('\n', row);
         // Back over the last two cells, " source | verified |", to the bar before them.
         std::size_t cut = end - 2;
         // Each step starts one character before the bar found last, so it lands on the previous
         // one. From the closing bar, the first step reaches the bar before the last cell and the
         // second the bar before the last but one.
         for (int cell = 0; cell < 2; ++cell)
             cut = content.rfind(" |", cut - 1);
         // `cut` is at the blank before the bar, so `cut + 2` is just past it. Erasing up to `end`
         // leaves that bar and the line break: the row is now 14 cells long under 16 headers, and
         // the rows below are untouched.
         return content.erase(cut + 2, end - cut - 2);
     },
     "the table under \"Platform\" has the row \"streaming-general\" with 14 cells for its 16 columns"},
};

/// What the engineer is told about the workspace's sheet, by its title.
std::string lostText(const std::string& title, std::size_t lostRows) {
    // A count of 0 picks the other wording: with no readable row left, the document is described
    // as no longer a sheet rather than as one that lost 13 rows. With 1 it reads "lost 1 row(s)
    // since this machine read it".
    return "the workspace's Spec Sheet \"" + title + "\" " +
           (lostRows ? "lost " + std::to_string(lostRows) + " row(s) since this machine read it"
                     : std::string("no longer reads as a sheet")) +
           ", so it was not saved over and your local sheet is kept: keep yours and write it to the workspace, or "
           "take the workspace's";
}

/// What the engineer is told about the workspace's sheet: its damage, or the rows it lost.
std::string refusedText(const std::string& title, const Damage& damage, std::size_t lostRows) {
    // Damage goes before lost rows: a table that cannot be read whole may also yield fewer rows,
    // but the reason is what lets the engineer mend it.
    if (!damage.unread) return lostText(title, lostRows);
    return "the workspace's Spec Sheet \"" + title + "\" cannot be read whole: " + damage.unread +
           ", so it was not saved over and your local sheet is kept: keep yours and write it to the workspace, or "
           "take the workspace's";
}

TEST(Workspace, ASaveNeverWritesOverOrMergesFromASheetThatLostRowsUntilTheEngineerAnswers) {
    for (const Damage& damage : damages) {
        // Each kind of damage is run with both answers, on a fresh harness each time, since an
        // answer changes the workspace and the local file for good.
        for (const auto answer : {AppModel::SpecSheetAnswer::keepLocal, AppModel::SpecSheetAnswer::takeWorkspace}) {
            SCOPED_TRACE(std::string(damage.name) +
                         (answer == AppModel::SpecSheetAnswer::keepLocal ? ", kept local" : ", took the workspace's"));
            WorkspaceHarness harness;
            harness.signIn();
            AppModel& model = *harness.model;
            // The numbers of lost rows below are worked out from 13, so a change to the shipped
            // sheet should fail here first.
            ASSERT_EQ(model.specSheet.get().rows.size(), 13u) << "the shipped sheet";
            const DocDetail connected = harness.specDocument();
            const std::string broken = damage.damaged(connected.content);
            harness.platform->memory.docs()->update(connected.id, std::nullopt, broken);
            // How many rows the damaged text still gives. The expected question and the state
            // after taking the workspace's sheet both follow from it.
            const std::size_t readable = SpecSheet::parse(broken).rows.size();

            model.saveSpecRow(quieterStreaming(model));
            harness.settle();
            EXPECT_EQ(harness.specDocument().content, broken) << "the workspace's copy is not written over";
            ASSERT_EQ(model.specSheet.get().rows.size(), 13u) << "nor merged into the sheet here";
            // The edit is kept here even though the save was refused; only the write to the
            // workspace waits for the answer.
            EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
            const SpecSheet local = SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet));
            EXPECT_EQ(local.rows, model.specSheet.get().rows) << "the local file keeps every row and the edit";
            ASSERT_TRUE(model.specSheetQuestion.get());
            EXPECT_EQ(model.specSheetQuestion.get()->text,
                      refusedText(connected.title, damage, readable ? 13 - readable : 0));
            // No merge took place, so there must be no talk of a clash, although the damaged
            // copy's row may differ from the one here.
            EXPECT_NE(model.toast.get(), AppModel::Toast::failure("spec row streaming-general changed both here and in "
                                                                  "the workspace: your version was kept"));
            // A second save asks again rather than going through.
            model.markSpecRowChecked("spotify");
            harness.settle();
            EXPECT_EQ(harness.specDocument().content, broken);
            EXPECT_TRUE(model.specSheetQuestion.get());

            model.answerSpecSheet(answer);
            harness.settle();
            EXPECT_FALSE(model.specSheetQuestion.get());
            EXPECT_FALSE(model.cloudError.get());
            const std::string stored = harness.specDocument().content;
            // Either answer leaves the model with the document as it is now stored, so the next
            // save has a true starting point.
            EXPECT_EQ(model.specDoc.get()->content, stored);
            if (answer == AppModel::SpecSheetAnswer::keepLocal) {
                EXPECT_EQ(SpecSheet::parse(stored).rows, model.specSheet.get().rows);
                EXPECT_EQ(model.specSheet.get().rows.size(), 13u);
                // The mark made while the question was open is saved along with the first edit:
                // keeping the local sheet means the sheet as it is at the answer, not as it was
                // when the question was asked.
                EXPECT_EQ(model.specSheet.get().row("spotify")->lastVerified, "2026-03-14");
            } else {
                // Taking the workspace's sheet writes nothing there. The damaged text becomes the
                // local file as it stands, even if that leaves no rows.
                EXPECT_EQ(stored, broken);
                EXPECT_EQ(model.specSheet.get().rows.size(), readable);
                EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), broken);
            }
            // Answered: saves go through again, merged as ever; a damaged table taken as it is
            // still holds rows a save would drop, so it is asked about until it is mended.
            auto quieter = *Shipped::starterSpecSheet(seedEngineer).row("streaming-general");
            // The row comes from the shipped sheet and not from the model, which may have no such
            // row left after the workspace's damaged sheet was taken.
            quieter.integratedLUFS = -23;
            model.saveSpecRow(quieter);
            harness.settle();
            if (damage.unread && answer == AppModel::SpecSheetAnswer::takeWorkspace) {
                EXPECT_EQ(harness.specDocument().content, broken);
                ASSERT_TRUE(model.specSheetQuestion.get());
                // The 0 has no effect here, because refusedText() ignores the count when the
                // damage has a reason of its own.
                EXPECT_EQ(model.specSheetQuestion.get()->text, refusedText(connected.title, damage, 0));
                continue;
            }
            EXPECT_FALSE(model.specSheetQuestion.get());
            EXPECT_EQ(SpecSheet::parse(harness.specDocument().content).row("streaming-general")->integratedLUFS, -23);
        }
    }
}

/// The workspace's Spec Sheet as the web editor leaves it after `edit`, written there.
void editOnTheWeb(WorkspaceHarness& harness, const std::function<void(SpecSheet&)>& edit) {
    // Goes from the stored text through a parse and back to text, then straight into the service's
    // memory. The model hears nothing of it and keeps its old copy until it next reads the
    // document.
    const DocDetail stored = harness.platform->memory.docs()->get(harness.model->specDoc.get()->id);
    SpecSheet sheet = SpecSheet::parse(stored.content);
    edit(sheet);
    harness.platform->memory.docs()->update(stored.id, std::nullopt, sheet.render(TessalyModelTest::fixedNow()));
}

void webNote(SpecSheet& sheet) {
    for (auto& row : sheet.rows)
        if (row.id == "spotify") row.notes = "from the web editor";
}

/// Counts the documents the back end is asked for; with `fail`, each such read fails offline.
std::shared_ptr<int> countReads(WorkspaceHarness& harness, bool fail = false) {
    // Handed back to the caller and also held by the hook, so the count stays valid for whichever
    // of them lives longer.
    auto reads = std::make_shared<int>(0);
    // There is one hook at a time, so this replaces whatever was installed before, including one
    // that made updates fail.
    harness.platform->log->before = [reads, fail](const std::string& call) {
        if (!call.starts_with("docs.get")) return;
        // Counted before the throw, so a read that fails is still a read that was tried.
        ++*reads;
        if (fail) throw KeloError::offline();
    };
    return reads;
}

TEST(Workspace, ComingBackShowsTheWorkspacesSheetWhenItChangedThere) {
    // `shown` means the workspace's sheet replaced the one here, `kept` that nothing changed, and
    // `asked` that the sheet here stays while a question is open.
    enum class Outcome { shown, kept, asked };
    struct Case {
        const char* name;
        std::function<void(SpecSheet&)> web;
        std::function<void(WorkspaceHarness&)> before{}; ///< after the web's edit
        bool readFails = false;
        // Coming back costs one read of the document at most, and none when signed out.
        int reads = 1;
        Outcome outcome = Outcome::kept;
    };
    // Takes one row out, so the expected question speaks of exactly 1 lost row.
    const auto dropRow = [](SpecSheet& sheet) { std::erase_if(sheet.rows, [](const auto& row) { return row.id == "spotify"; }); };
    const Case cases[] = {
        {"a cell edited on the web", webNote, {}, false, 1, Outcome::shown},
        {"a row added on the web",
         [](SpecSheet& sheet) {
             auto row = sheet.rows.front();
             // A copy of the first row under a new id. More rows than before is not a loss, so the
             // sheet is shown without asking.
             row.id = "vinyl";
             sheet.rows.push_back(row);
         },
         {}, false, 1, Outcome::shown},
        // Not saved there at all: a save of the same rows is a change of its update time, which
        // is taken, and whether the time differs from the connect's depends on the second.
        {"nothing changed on the web", nullptr},
        {"a row deleted on the web", dropRow, {}, false, 1, Outcome::asked},
        {"the read fails", webNote, {}, true},
        {"signed out", webNote,
         [](WorkspaceHarness& h) {
             h.model->session()->signOut();
             h.settle();
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceHarness harness;
        harness.signIn();
        AppModel& model = *harness.model;
        ASSERT_TRUE(model.specDoc.get());
        const SpecSheet connected = model.specSheet.get();
        const DocDetail connectedDoc = *model.specDoc.get();
        const std::string localBytes = TessalyCoreTest::readBytes(harness.localSheet);
        // The function is empty when nothing is to be edited, and calling an empty one would
        // throw.
        if (c.web) editOnTheWeb(harness, c.web);
        // Read after the edit but before the counting hook goes in, so this fetch can never be
        // mistaken for the model's.
        const DocDetail onTheWeb = harness.platform->memory.docs()->get(connectedDoc.id);
        if (c.before) c.before(harness);
        int shown = 0;
        // Observed only now, after the sign-in has set the sheet, so the count is of changes made
        // by the refresh.
        const auto watch = model.specSheet.observe([&](const SpecSheet&) { ++shown; });
        const auto reads = countReads(harness, c.readFails);

        bool done = false;
        model.refreshSpecSheet([&] { done = true; });
        harness.settle();
        // The callback runs whatever the outcome, also when the read failed or there was no
        // session to read with.
        EXPECT_TRUE(done);
        EXPECT_EQ(*reads, c.reads) << "one read of the document";
        // A refresh is quiet: even a failed read leaves no error and no toast, as the sheet here
        // is still usable.
        EXPECT_FALSE(model.cloudError.get());
        EXPECT_FALSE(model.toast.get());
        if (c.outcome == Outcome::shown) {
            // Exactly one notification; a refresh that set the sheet twice would redraw its
            // observers for nothing.
            EXPECT_EQ(shown, 1);
            EXPECT_EQ(model.specSheet.get(), SpecSheet::parse(onTheWeb.content));
            EXPECT_EQ(model.specDoc.get(), onTheWeb);
            EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), onTheWeb.content);
            EXPECT_FALSE(model.specSheetQuestion.get());
            continue;
        }
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(model.specSheet.get(), connected);
        // The model's copy of the document stays as well. If it took on the new text while the
        // rows stayed old, a later save would merge from the wrong starting point.
        EXPECT_EQ(model.specDoc.get(), connectedDoc);
        EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), localBytes);
        if (c.outcome == Outcome::asked) {
            ASSERT_TRUE(model.specSheetQuestion.get());
            // The question carries the document it is about, so it is compared whole, text and
            // document.
            EXPECT_EQ(*model.specSheetQuestion.get(), (AppModel::SpecSheetQuestion{lostText(onTheWeb.title, 1), onTheWeb}));
            // Taking the workspace's answers it as after a connect or a save.
            model.answerSpecSheet(AppModel::SpecSheetAnswer::takeWorkspace);
            harness.settle();
            EXPECT_EQ(model.specSheet.get(), SpecSheet::parse(onTheWeb.content));
        } else {
            EXPECT_FALSE(model.specSheetQuestion.get());
        }
    }
}

// Coming back finds the workspace's sheet as it is: one that no longer reads, or lost rows, is
// asked about as a connect asks, never shown in place of the rows here.
TEST(Workspace, ComingBackToASheetDamagedOnTheWebAsksAndKeepsTheSheetHere) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        WorkspaceHarness harness;
        harness.signIn();
        AppModel& model = *harness.model;
        const SpecSheet connected = model.specSheet.get();
        const std::string localBytes = TessalyCoreTest::readBytes(harness.localSheet);
        const DocDetail stored = harness.specDocument();
        const std::string broken = damage.damaged(stored.content);
        harness.platform->memory.docs()->update(stored.id, std::nullopt, broken);
        const std::size_t readable = SpecSheet::parse(broken).rows.size();

        // Called with no edit waiting here, so the question comes from reading the damaged
        // document and not from a refused save.
        model.refreshSpecSheet();
        harness.settle();
        EXPECT_EQ(model.specSheet.get(), connected);
        EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), localBytes);
        ASSERT_TRUE(model.specSheetQuestion.get());
        EXPECT_EQ(model.specSheetQuestion.get()->text, refusedText(stored.title, damage, readable ? 13 - readable : 0));
        // Asking writes nothing to the workspace; the damaged text stays until the engineer
        // answers.
        EXPECT_EQ(harness.specDocument().content, broken);
    }
}

// An edit here that the workspace has not taken is never read over by coming back: the save
// (or the engineer's answer) that takes it there decides what comes in.
TEST(Workspace, ComingBackNeverReadsOverAnEditTheWorkspaceHasNotTaken) {
    struct Case {
        const char* name;
        /// Edits the streaming row here (to -23 LUFS), the web having edited the Spotify row.
        std::function<void(WorkspaceHarness&)> edit;
        bool whileReading = false; ///< the edit comes after the read went out, before its answer
        // Zero in the cases where the edit comes first: with an edit waiting, the refresh does not
        // even ask for the document.
        int reads = 0;
    };
    // Leaves the save queued. A case that needs it to have run calls settle() itself.
    const auto edit = [](WorkspaceHarness& h) { h.model->saveSpecRow(quieterStreaming(*h.model)); };
    const Case cases[] = {
        {"edited while the read is on its way", edit, true, 1},
        {"edited, the save still on its way", edit},
        {"edited, the save failed",
         [&](WorkspaceHarness& h) {
             // Stays in place only until countReads() puts its own hook there, by which time the
             // save has already failed.
             h.platform->log->before = [](const std::string& call) {
                 if (call.starts_with("docs.update")) throw KeloError::offline();
             };
             edit(h);
             h.settle();
         }},
        {"edited, the save asked about rows the workspace lost",
         [&](WorkspaceHarness& h) {
             // Drops the last row on top of the note the web has already written, so the save
             // meets a sheet that lost a row and asks.
             editOnTheWeb(h, [](SpecSheet& sheet) { sheet.rows.pop_back(); });
             edit(h);
             h.settle();
             EXPECT_TRUE(h.model->specSheetQuestion.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceHarness harness;
        harness.signIn();
        AppModel& model = *harness.model;
        editOnTheWeb(harness, webNote);
        std::shared_ptr<int> reads;
        if (c.whileReading) {
            // The hook goes in before the refresh here, because this is the one case in which a
            // read is expected and must be counted.
            reads = countReads(harness);
            model.refreshSpecSheet();
            // Queued behind the read, so the worker's next job is the read and the save still
            // waits after it.
            c.edit(harness);
            harness.worker.runOne(); // the read, whose answer finds the edit
        } else {
            c.edit(harness);
            reads = countReads(harness);
            model.refreshSpecSheet();
        }
        // Both values are copied before the answer is handed over, to be compared with what the
        // model holds after it.
        const auto asked = model.specSheetQuestion.get();
        const SpecSheet edited = model.specSheet.get();
        // Runs the main queue but not the worker, so the read's answer arrives while the save is
        // still waiting. With settle() the save could merge first and hide a refresh that had
        // overwritten the edit.
        harness.main->runAll();
        EXPECT_EQ(*reads, c.reads);
        EXPECT_EQ(model.specSheet.get(), edited) << "nothing is taken in over the edit";
        EXPECT_EQ(model.specSheetQuestion.get(), asked) << "the question stays as the save left it";
        harness.settle();
        EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
        EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).row("streaming-general")->integratedLUFS,
                  -23);
    }
}

// Where the damage is met at a launch, two outcomes are possible. If some rows still read, the
// document is still taken for the sheet and the engineer is asked. If none do, it is not
// recognised, and a new document is made from the local rows.
TEST(Workspace, AConnectTakesNoSheetThatLostRowsOfTheLocalOneAndSeedsAMissingOneFromIt) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        WorkspaceHarness harness;
        harness.signIn();
        const DocDetail connected = harness.specDocument();
        // Makes the local sheet differ from the shipped one, so the checks below can tell the
        // engineer's own rows from a newly seeded starter sheet.
        harness.model->markSpecRowChecked("spotify");
        harness.settle();
        const std::string localBytes = TessalyCoreTest::readBytes(harness.localSheet);
        // Damages the text as it is after the save, so the date just set was in the workspace too
        // before the damage.
        const std::string broken = damage.damaged(harness.specDocument().content);
        harness.platform->memory.docs()->update(connected.id, std::nullopt, broken);
        const std::size_t readable = SpecSheet::parse(broken).rows.size();

        // The next launch.
        harness.make();
        harness.settle();
        harness.signIn();
        AppModel& model = *harness.model;
        EXPECT_EQ(harness.platform->memory.docs()->get(connected.id).content, broken) << "the damaged copy stays";
        EXPECT_EQ(model.specSheet.get().rows.size(), 13u);
        EXPECT_EQ(model.specSheet.get().row("spotify")->lastVerified, "2026-03-14");
        if (readable > 0) {
            EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), localBytes) << "the local file stays as it was";
            ASSERT_TRUE(model.specSheetQuestion.get());
            // No check for zero is needed, as this branch has at least one readable row.
            EXPECT_EQ(model.specSheetQuestion.get()->text, refusedText(connected.title, damage, 13 - readable));
            // Left empty while the question is open, so there is no document for a save to go to.
            EXPECT_FALSE(model.specDoc.get());
        } else {
            // No document reads as the sheet any more: a new one holds the local rows.
            EXPECT_FALSE(model.specSheetQuestion.get());
            ASSERT_TRUE(model.specDoc.get());
            // A different id, together with the unchanged text checked above, shows that the old
            // document was left alone and not reused.
            EXPECT_NE(model.specDoc.get()->id, connected.id);
            EXPECT_EQ(SpecSheet::parse(harness.specDocument().content).rows, model.specSheet.get().rows);
            EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).rows, model.specSheet.get().rows);
        }
    }
}

/// A signed-in model and a run of three prints on disk, the second failed.
struct DeliveryHarness : WorkspaceHarness {
    PrintRun run = TessalyCoreTest::sampleRun();
    fs::path prints = scratch.path() / "prints";

    // The base constructor has already made and settled a signed-out model, so its store can be
    // used here.
    DeliveryHarness() {
        run.directory = prints.string();
        run.receipts = {TessalyCoreTest::sampleReceipt("Master", "Night Drive - Master.wav"),
                        TessalyCoreTest::sampleReceipt("TV", "Night Drive - TV.wav"),
                        TessalyCoreTest::sampleReceipt("Inst", "Night Drive - Inst.wav")};
        // The middle receipt fails. With a passed print on either side, a delivery that merely
        // stopped at the first failure would be noticed.
        run.receipts[1].verdict = {false, {"too loud"}, std::nullopt};
        fs::create_directories(prints);
        // Gives each file its own content and length, 4001, 4002 and 4003 bytes, so no two share a
        // hash and a mixed-up upload shows.
        unsigned seed = 1;
        for (auto& receipt : run.receipts) {
            receipt.path = (prints / receipt.file).string();
            const std::string bytes = TessalyCoreTest::noise(4000 + seed, seed);
            TessalyCoreTest::writeBytes(receipt.path, bytes);
            // Hash and size are taken from the bytes just written, because a delivery checks the
            // file against its receipt and refuses one that differs.
            receipt.sha256 = TessalyCore::sha256Hex(bytes);
            receipt.bytes = static_cast<std::int64_t>(bytes.size());
            ++seed;
        }
        // A run is in the store before it is delivered, as every print leaves it: its
        // deliveries are kept there.
        model->store().saveRun(run);
    }
    void deliver(std::vector<DeliveryDestination> destinations, const PrintRun& what) {
        // The destinations are read from the model, not passed along, so they have to be set
        // before deliver() is called.
        model->destinations.set(std::move(destinations));
        // Cleared so that a test sees the calls of this delivery alone, without those of the
        // sign-in or an earlier case.
        platform->log->clear();
        bool done = false;
        model->deliver(what, [&] { done = true; });
        settle();
        // The callback is expected for refused deliveries as well, since the tests of refusals
        // come through here too.
        EXPECT_TRUE(done);
    }
    /// The documents of the Deliveries folder, newest first.
    std::vector<DocDetail> deliveries() const {
        std::vector<DocDetail> found;
        // The listing gives only rows, so each document is fetched by id for its content. Needs a
        // connected model, as cloud() is dereferenced.
        for (const auto& row : model->cloud()->listDeliveries())
            found.push_back(platform->memory.docs()->get(row.id));
        return found;
    }
};

TEST(Workspace, ACloudDeliveryUploadsThePassedPrintsAndSharesTheirDocument) {
    DeliveryHarness harness;
    harness.signIn();
    harness.deliver({DeliveryDestination::cloud()}, harness.run);

    const auto uploads = harness.platform->log->uploads();
    ASSERT_EQ(uploads.size(), 2u) << "the failed print stays behind";
    EXPECT_TRUE(uploads == TessalyCoreTest::passedUploads(harness.run.receipts));
    const auto documents = harness.deliveries();
    ASSERT_EQ(documents.size(), 1u);
    const DocDetail& document = documents.front();
    // Newest first means that files[1] is the first print uploaded and files[0] the second, which
    // is why they are named in that order below.
    const auto files = harness.platform->memory.files()->list(); // newest first
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(daysMarked(document.content),
              daysMarked(harness.run.deliveryDocument(std::nullopt, "") + "\n## Delivered\n\n- Halvorne\n\n- `" +
                         files[1].publicPath + "`\n- `" + files[0].publicPath + "`\n"));
    // The link names the document by the slug the in-memory service makes of its title.
    EXPECT_EQ(harness.model->toast.get(), "delivered 1 item(s) \u00B7 https://halvorne.example/docs/m/"
                                          "delivery-%E2%80%94-night-drive-%E2%80%94-2026-03-14-09.20.11z-%E2%80%94-6f1c2a9e");
    // The shared link can be opened by others only because the document's scope is widened; the
    // upload alone would not do that.
    EXPECT_EQ(document.scope, "public");
}

TEST(Workspace, ADeliveryWithoutTheCloudKeepsItsRecordInTheWorkspace) {
    DeliveryHarness harness;
    harness.signIn();
    const fs::path root = harness.scratch.path() / "out";
    const auto folder = DeliveryDestination::folder(root.string(), "{title}");
    // Goes into the delivery document as its recipient, as the expected text below shows.
    harness.model->sentTo.set("Label A&R");
    harness.deliver({folder}, harness.run);
    // Two passed prints and the delivery document.
    EXPECT_EQ(harness.model->toast.get(), "delivered 3 item(s)");
    const auto documents = harness.deliveries();
    ASSERT_EQ(documents.size(), 1u);
    // Paths relative to the destination's root: what leaves the machine names no local path.
    const std::string section = "\n## Delivered\n\n- Folder\n\n- `" +
                                (fs::path("Night Drive") / harness.run.receipts[0].file).string() + "`\n- `" +
                                (fs::path("Night Drive") / harness.run.receipts[2].file).string() +
                                "`\n- `Night Drive/delivery.kelo`\n";
    // Looks for the absolute root anywhere in the document, so a local path that slipped into some
    // other part of it fails too.
    EXPECT_EQ(documents.front().content.find(root.string()), std::string::npos);
    EXPECT_EQ(daysMarked(documents.front().content),
              daysMarked(harness.run.deliveryDocument(std::nullopt, "Label A&R") + section));
    // Only the record goes to the workspace; the prints themselves stay with the folder
    // destination.
    EXPECT_TRUE(harness.platform->log->uploads().empty());
}

TEST(Workspace, ACloudDeliveryIsRefusedBeforeAnythingLeaves) {
    DeliveryHarness harness;
    // Three copies of the good run, each with one thing wrong. The last two spoil the third
    // receipt, which passed, since the second one failed and is left out of a delivery anyway.
    PrintRun nonePassed = harness.run;
    for (auto& receipt : nonePassed.receipts)
        receipt.verdict = {false, {"planted"}, std::nullopt};
    PrintRun missing = harness.run;
    missing.receipts[2].path = (harness.prints / "gone.wav").string();
    PrintRun changed = harness.run;
    // Has the length of a SHA-256 in hex but does not match the file, so the refusal must come
    // from comparing hashes.
    changed.receipts[2].sha256 = std::string(64, '0');

    // Signed out first: no workspace at all.
    harness.deliver({DeliveryDestination::cloud()}, harness.run);
    EXPECT_EQ(harness.model->toast.get(), "sign in to Halvorne first");

    harness.signIn();
    struct Case {
        const char* name;
        // A reference, so the runs above must outlive the table; they are declared before it in
        // the same scope.
        const PrintRun& run;
        std::string toast;
    };
    const Case cases[] = {
        {"nothing passed", nonePassed, "no receipt passed QC; nothing to deliver"},
        {"a print is gone", missing, TessalyCore::DeliveryError::missing(missing.receipts[2].file).description()},
        {"a print changed", changed, TessalyCore::DeliveryError::hashMismatch(changed.receipts[2].file).description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.deliver({DeliveryDestination::cloud()}, c.run);
        EXPECT_EQ(harness.model->toast.get(), c.toast);
        // Neither an upload nor a new document: the checks come before the first call that sends
        // anything, so a refusal leaves nothing half delivered.
        EXPECT_TRUE(harness.platform->log->uploads().empty());
        EXPECT_TRUE(harness.platform->log->callsStarting("docs.create").empty());
    }
}

TEST(Workspace, WhereARunWentIsShownAgainAfterARelaunch) {
    DeliveryHarness harness;
    harness.model->store().saveRun(harness.run);
    harness.signIn();
    const fs::path root = harness.scratch.path() / "out";
    harness.model->sentTo.set("Label A&R");
    harness.deliver({DeliveryDestination::folder(root.string(), "{title}"), DeliveryDestination::cloud()}, harness.run);
    // Two destinations still make a single record, since it belongs to the delivery and not to a
    // destination.
    ASSERT_EQ(harness.model->deliveries.get().size(), 1u);
    const auto record = harness.model->deliveries.get().front();
    ASSERT_TRUE(record.shareURL);
    // The workspace is the last destination, so its link ends the list, after the folder's paths.
    EXPECT_EQ(record.paths.back(), *record.shareURL);

    // Nothing is carried over in memory, so the run and its record must come from the store. The
    // record is compared whole, link and paths included.
    harness.make();
    harness.settle();
    EXPECT_EQ(harness.model->runs.get(), std::vector<PrintRun>{harness.run});
    EXPECT_EQ(harness.model->deliveries.get(), std::vector<TessalyCore::DeliveryRecord>{record});
}

TEST(Workspace, SignedOutAfterARelaunchTheCloudDestinationNeedsSigningInAndItsOldLinkIsNotOffered) {
    DeliveryHarness harness;
    harness.model->store().saveRun(harness.run);
    harness.signIn();
    const auto folder = DeliveryDestination::folder((harness.scratch.path() / "out").string(), "{title}");
    const std::vector<DeliveryDestination> destinations{folder, DeliveryDestination::cloud()};
    harness.deliver(destinations, harness.run);
    ASSERT_EQ(harness.model->deliveries.get().size(), 1u);
    const auto record = harness.model->deliveries.get().front();
    ASSERT_TRUE(record.shareURL);
    for (const auto& destination : destinations)
        EXPECT_EQ(harness.model->destinationUnavailable(destination), std::nullopt) << destination.label();
    // While connected, the link that was recorded is offered as it is.
    EXPECT_EQ(harness.model->shareLink(record), record.shareURL);

    // A new launch of the in-memory workspace starts signed out: the workspace of the link is gone.
    harness.platform = std::make_shared<CloudBackend>(false);
    harness.backend = harness.platform;
    harness.make();
    harness.settle();
    ASSERT_FALSE(harness.model->isCloudConnected.get());
    EXPECT_EQ(harness.model->destinations.get(), destinations) << "the engineer's list stays as kept";
    EXPECT_EQ(harness.model->destinationUnavailable(folder), std::nullopt);
    EXPECT_EQ(harness.model->destinationUnavailable(DeliveryDestination::cloud()),
              "needs signing in");
    // The record itself is unchanged. The link is held back when it is asked for, so it can be
    // offered again later.
    EXPECT_EQ(harness.model->deliveries.get(), std::vector<TessalyCore::DeliveryRecord>{record});
    EXPECT_EQ(harness.model->shareLink(record), std::nullopt);
    TessalyCore::DeliveryRecord withoutCloud = record;
    // Separates two reasons for having no link: not being signed in, and a delivery that never had
    // one. Signing in below mends only the first.
    withoutCloud.shareURL.reset();
    EXPECT_EQ(harness.model->shareLink(withoutCloud), std::nullopt);

    harness.signIn();
    EXPECT_EQ(harness.model->destinationUnavailable(DeliveryDestination::cloud()), std::nullopt);
    EXPECT_EQ(harness.model->shareLink(record), record.shareURL);
    EXPECT_EQ(harness.model->shareLink(withoutCloud), std::nullopt);
}

TEST(Workspace, ACloudDestinationSignedOutIsSkippedWhileTheFolderBeforeItIsDelivered) {
    DeliveryHarness harness;
    harness.model->store().saveRun(harness.run);
    const fs::path root = harness.scratch.path() / "out";
    const auto folder = DeliveryDestination::folder(root.string(), "{title}");
    // The folder comes first in the list, and the workspace after it is unavailable, so what
    // matters is that the second does not undo or block the first.
    harness.deliver({folder, DeliveryDestination::cloud()}, harness.run);
    // Two passed prints and the delivery document.
    EXPECT_EQ(harness.model->toast.get(),
              AppModel::Toast::failure("delivered 3 item(s) to " + folder.label() +
                                       "; Halvorne share link skipped: sign in to Halvorne first"));
    EXPECT_TRUE(fs::exists(root / "Night Drive" / "Night Drive - Master.wav"));
    ASSERT_EQ(harness.model->deliveries.get().size(), 1u);
    const auto& record = harness.model->deliveries.get().front();
    // The record keeps what went out apart from what did not: the folder among its destinations,
    // the share link under `failed`.
    EXPECT_EQ(record.destinations, std::vector<std::string>{folder.label()});
    EXPECT_EQ(record.failed, std::vector<std::string>{"Halvorne share link"});
    EXPECT_TRUE(harness.platform->log->uploads().empty());
}

TEST(Workspace, SigningOutEndsTheConnectionButKeepsWhatItLoaded) {
    DeliveryHarness harness;
    harness.signIn();
    // Kept from before the sign-out, to show that the document the model has loaded outlives the
    // connection.
    const auto document = harness.model->specDoc.get();
    harness.model->session()->signOut();
    harness.settle();
    EXPECT_FALSE(harness.model->cloud());
    EXPECT_EQ(harness.model->specDoc.get(), document);
    // Having the old document is not enough to deliver: the refusal is the same as for a model
    // that never signed in.
    harness.deliver({DeliveryDestination::cloud()}, harness.run);
    EXPECT_EQ(harness.model->toast.get(), "sign in to Halvorne first");
}

} // namespace
