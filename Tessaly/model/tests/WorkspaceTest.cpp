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
#include <gtest/gtest.h>

namespace {

using KeloAPIKit::DocDetail;
using KeloAPIKit::KeloError;
using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyCore::Shipped;
using TessalyCore::SpecSheet;
using TessalyCoreTest::CloudBackend;
using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;

constexpr const char* seedEmail = "maren@halvorne.example";
constexpr const char* seedEngineer = "Maren O."; // the seed profile's display name

/// A model over the in-memory back end, started signed out, as a fresh launch is.
struct WorkspaceHarness : ModelHarness {
    std::shared_ptr<CloudBackend> platform = std::make_shared<CloudBackend>(false);
    fs::path localSheet = storeRoot / "spec-sheet.kelo";

    WorkspaceHarness() {
        backend = platform;
        make();
        settle();
    }
    /// Signs in with the seed account and connects, as the settings window does.
    void signIn() {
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

std::vector<std::string> names(const auto& records) {
    std::vector<std::string> found;
    for (const auto& record : records)
        found.push_back(record.name);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Workspace, AStartSignedOutLeavesTheWorkspaceAlone) {
    WorkspaceHarness harness;
    EXPECT_TRUE(harness.model->session()->state().is<KeloAPIKit::SessionState::SignedOut>());
    EXPECT_FALSE(harness.model->cloud());
    EXPECT_FALSE(harness.model->cloudError.get());
    EXPECT_TRUE(harness.platform->log->calls().empty());
    harness.connect();
    EXPECT_FALSE(harness.model->cloud());
}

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
    ASSERT_EQ(created.size(), 6u);
    EXPECT_EQ(created[0], "folders.create Tessaly in top");
    EXPECT_EQ(folders->root.name, seedEngineer);

    ASSERT_TRUE(model.specDoc.get());
    const DocDetail& document = *model.specDoc.get();
    EXPECT_EQ(document.title, std::string("Spec Sheet \u2014 ") + seedEngineer);
    EXPECT_EQ(document.folderId, folders->specs.id);
    EXPECT_EQ(document.content, Shipped::starterSpecSheet(seedEngineer).render(TessalyModelTest::fixedNow()));
    EXPECT_EQ(model.specSheet.get(), SpecSheet::parse(document.content));
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.localSheet), document.content);

    EXPECT_EQ(names(model.recipes.get()), names(Shipped::recipes()));
    EXPECT_EQ(names(model.printLists.get()), names(Shipped::printLists()));
    EXPECT_EQ(harness.platform->log->callsStarting("docs.create").size(),
              1 + Shipped::recipes().size() + Shipped::printLists().size());

    harness.platform->log->clear();
    harness.connect();
    EXPECT_TRUE(harness.platform->log->callsStarting("folders.create").empty());
    EXPECT_TRUE(harness.platform->log->callsStarting("docs.create").empty());
    EXPECT_EQ(model.specDoc.get()->id, document.id);
    EXPECT_FALSE(model.cloudError.get());
}

TEST(Workspace, TheEngineerNameSettingNamesTheFolder) {
    WorkspaceHarness harness;
    harness.model->setEngineerName("Mix Room B");
    harness.signIn();
    ASSERT_TRUE(harness.model->cloud());
    EXPECT_EQ(harness.model->cloud()->folders()->root.name, "Mix Room B");
    EXPECT_EQ(harness.model->specDoc.get()->title, "Spec Sheet \u2014 Mix Room B");
}

TEST(Workspace, AFailedConnectStopsWhereItFailedAndSaysWhy) {
    WorkspaceHarness harness;
    auto listings = std::make_shared<int>(0);
    harness.platform->log->before = [listings](const std::string& call) {
        // The second listing is the Recipes folder's, after the Spec Sheet has loaded.
        if (call.starts_with("docs.query") && ++*listings == 2) throw KeloError::offline();
    };
    harness.signIn();
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.cloud());
    EXPECT_EQ(model.cloudError.get(), KeloError::offline().description());
    EXPECT_TRUE(model.specDoc.get()) << "the Spec Sheet loaded before the failure stays";
    EXPECT_EQ(model.recipes.get(), Shipped::recipes());

    harness.platform->log->before = nullptr;
    harness.connect();
    EXPECT_FALSE(model.cloudError.get());
}

TEST(Workspace, MarkingARowDatesItInTheFileAndInTheDocument) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    const std::string rowId = model.specSheet.get().rows.front().id;
    bool done = false;
    model.markSpecRowChecked(rowId, [&] { done = true; });
    harness.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(model.specSheet.get().rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).rows.front().lastVerified, "2026-03-14");
    const DocDetail stored = harness.specDocument();
    EXPECT_EQ(SpecSheet::parse(stored.content).rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(model.specDoc.get()->content, stored.content);
}

TEST(Workspace, AFailedSaveIsShownAndTheNextConnectSavesTheLocalSheet) {
    WorkspaceHarness harness;
    harness.signIn();
    AppModel& model = *harness.model;
    const std::string documentId = model.specDoc.get()->id;
    const std::string rowId = model.specSheet.get().rows.front().id;
    harness.platform->log->before = [](const std::string& call) {
        if (call.starts_with("docs.update")) throw KeloError::offline();
    };
    model.markSpecRowChecked(rowId);
    harness.settle();
    EXPECT_EQ(model.cloudError.get(), KeloError::offline().description());
    EXPECT_FALSE(model.specDoc.get());
    // Later edits stay local while the workspace's copy is unknown.
    auto row = model.specSheet.get().rows.front();
    row.target = "Edited offline";
    model.saveSpecRow(row);
    harness.settle();

    harness.platform->log->before = nullptr;
    const SpecSheet local = model.specSheet.get();
    harness.connect();
    EXPECT_FALSE(model.cloudError.get());
    EXPECT_EQ(model.specSheet.get(), local) << "the workspace's older copy does not replace the edits";
    ASSERT_TRUE(model.specDoc.get());
    EXPECT_EQ(model.specDoc.get()->id, documentId);
    const SpecSheet stored = SpecSheet::parse(harness.platform->memory.docs()->get(documentId).content);
    EXPECT_EQ(stored.rows.front().target, "Edited offline");
    EXPECT_EQ(stored.rows.front().lastVerified, "2026-03-14");
    EXPECT_EQ(SpecSheet::parse(TessalyCoreTest::readBytes(harness.localSheet)).rows, local.rows);

    // Taken: the connect after that reads the workspace again.
    harness.platform->memory.docs()->update(documentId, std::nullopt,
                                            Shipped::starterSpecSheet("Other").render(TessalyModelTest::fixedNow()));
    harness.connect();
    EXPECT_EQ(model.specSheet.get().rows, Shipped::starterSpecSheet("Other").rows);
}

/// A signed-in model and a run of three prints on disk, the second failed.
struct DeliveryHarness : WorkspaceHarness {
    PrintRun run = TessalyCoreTest::sampleRun();
    fs::path prints = scratch.path() / "prints";

    DeliveryHarness() {
        run.directory = prints.string();
        run.receipts = {TessalyCoreTest::sampleReceipt("Master", "Night Drive - Master.wav"),
                        TessalyCoreTest::sampleReceipt("TV", "Night Drive - TV.wav"),
                        TessalyCoreTest::sampleReceipt("Inst", "Night Drive - Inst.wav")};
        run.receipts[1].verdict = {false, {"too loud"}, std::nullopt};
        fs::create_directories(prints);
        unsigned seed = 1;
        for (auto& receipt : run.receipts) {
            receipt.path = (prints / receipt.file).string();
            const std::string bytes = TessalyCoreTest::noise(4000 + seed, seed);
            TessalyCoreTest::writeBytes(receipt.path, bytes);
            receipt.sha256 = TessalyCore::sha256Hex(bytes);
            receipt.bytes = static_cast<std::int64_t>(bytes.size());
            ++seed;
        }
    }
    void deliver(std::vector<DeliveryDestination> destinations, const PrintRun& what) {
        model->destinations.set(std::move(destinations));
        platform->log->clear();
        bool done = false;
        model->deliver(what, [&] { done = true; });
        settle();
        EXPECT_TRUE(done);
    }
    /// The documents of the Deliveries folder, newest first.
    std::vector<DocDetail> deliveries() const {
        std::vector<DocDetail> found;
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
    const auto files = harness.platform->memory.files()->list(); // newest first
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(document.content, harness.run.deliveryDocument(std::nullopt, "") +
                                    "\n## Delivered\n\n- Halvorne\n\n- `" + files[1].publicPath + "`\n- `" +
                                    files[0].publicPath + "`\n");
    // The link names the document by the slug the in-memory service makes of its title.
    EXPECT_EQ(harness.model->toast.get(), "delivered 1 item(s) \u00B7 https://halvorne.example/docs/m/"
                                          "delivery-%E2%80%94-night-drive-%E2%80%94-2026-03-14t09:20");
    EXPECT_EQ(document.scope, "public");
}

TEST(Workspace, ADeliveryWithoutTheCloudKeepsItsRecordInTheWorkspace) {
    DeliveryHarness harness;
    harness.signIn();
    const fs::path root = harness.scratch.path() / "out";
    const auto folder = DeliveryDestination::folder(root.string(), "{title}");
    harness.model->sentTo.set("Label A&R");
    harness.deliver({folder}, harness.run);
    // Two passed prints and the delivery document.
    EXPECT_EQ(harness.model->toast.get(), "delivered 3 item(s)");
    const auto documents = harness.deliveries();
    ASSERT_EQ(documents.size(), 1u);
    const std::string section = "\n## Delivered\n\n- " + folder.label() + "\n\n- `" +
                                (root / "Night Drive" / harness.run.receipts[0].file).string() + "`\n- `" +
                                (root / "Night Drive" / harness.run.receipts[2].file).string() + "`\n- `" +
                                (root / "Night Drive" / "delivery.kelo").string() + "`\n";
    EXPECT_EQ(documents.front().content, harness.run.deliveryDocument(std::nullopt, "Label A&R") + section);
    EXPECT_TRUE(harness.platform->log->uploads().empty());
}

TEST(Workspace, ACloudDeliveryIsRefusedBeforeAnythingLeaves) {
    DeliveryHarness harness;
    PrintRun nonePassed = harness.run;
    for (auto& receipt : nonePassed.receipts)
        receipt.verdict = {false, {"planted"}, std::nullopt};
    PrintRun missing = harness.run;
    missing.receipts[2].path = (harness.prints / "gone.wav").string();
    PrintRun changed = harness.run;
    changed.receipts[2].sha256 = std::string(64, '0');

    // Signed out first: no workspace at all.
    harness.deliver({DeliveryDestination::cloud()}, harness.run);
    EXPECT_EQ(harness.model->toast.get(), "sign in to Halvorne first");

    harness.signIn();
    struct Case {
        const char* name;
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
        EXPECT_TRUE(harness.platform->log->uploads().empty());
        EXPECT_TRUE(harness.platform->log->callsStarting("docs.create").empty());
    }
}

TEST(Workspace, SigningOutEndsTheConnectionButKeepsWhatItLoaded) {
    DeliveryHarness harness;
    harness.signIn();
    const auto document = harness.model->specDoc.get();
    harness.model->session()->signOut();
    harness.settle();
    EXPECT_FALSE(harness.model->cloud());
    EXPECT_EQ(harness.model->specDoc.get(), document);
    harness.deliver({DeliveryDestination::cloud()}, harness.run);
    EXPECT_EQ(harness.model->toast.get(), "sign in to Halvorne first");
}

} // namespace
