/*
 * Drives an AppModel through saves and check dates of Spec Sheet rows, then through fresh starts
 * over the same store folder, and compares what the model holds with what is on disk. The harness
 * seeds three rows straight into the model, two of them sharing an id, so a file appears once a
 * save or a mark has written it. Calling make() again on one harness plays the next start, so
 * whatever that start should find has to be in place beforehand. The start tests plant leftovers
 * of killed deliveries and check what is swept, finished or kept.
 */
#include "Tessaly/model/AppModel.hpp"

#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/store/LocalStore.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "support/files/AtomicFile.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using TessalyCore::SpecRow;
using TessalyCore::SpecSheet;
using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    // Binary mode and stream buffer iterators keep whitespace and line ends as they are, so the
    // result can be compared byte for byte. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SpecRow row(std::string id, std::string target) {
    SpecRow row;
    row.id = std::move(id);
    row.target = std::move(target);
    row.kind = "client";
    return row;
}

struct UpkeepHarness : ModelHarness {
    // Built from storeRoot, which is ready because the base is constructed before this member.
    fs::path file = storeRoot / "spec-sheet.kelo";
    // make() has to come first, since the rows go into the model it builds. Setting them changes
    // the model alone and leaves the file absent, which the unknown id test relies on.
    UpkeepHarness() {
        make();
        model->specSheet.set({"Sheet", {row("a", "First"), row("dup", "One"), row("dup", "Two")}, ""});
    }
    /// What the next start would read.
    SpecSheet onDisk() const { return SpecSheet::parse(readText(file)); }
};

TEST(SpecSheetUpkeep, SavingAnUnknownRowAppendsItThenReplacesIt) {
    UpkeepHarness harness;
    AppModel& model = *harness.model;
    // Nothing is settled between the call and the check, so the callback has to have run by the
    // time saveSpecRow returns.
    bool done = false;
    model.saveSpecRow(row("new", "Label"), [&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(model.specSheet.get().rows.size(), 4u);
    EXPECT_EQ(model.specSheet.get().rows.back().target, "Label");

    // The id now exists, so the count stays at the three seeded rows plus one, and the last row
    // takes the new target.
    model.saveSpecRow(row("new", "Label, renamed"));
    ASSERT_EQ(model.specSheet.get().rows.size(), 4u);
    EXPECT_EQ(model.specSheet.get().rows.back().target, "Label, renamed");
    // The text is checked against a render given the harness's fixed time, then the parsed rows
    // against the model's, which covers both the exact bytes and reading them back.
    EXPECT_EQ(readText(harness.file), model.specSheet.get().render(TessalyModelTest::fixedNow()));
    EXPECT_EQ(harness.onDisk().rows, model.specSheet.get().rows);
}

TEST(SpecSheetUpkeep, OnlyTheFirstOfTwoRowsWithOneIdChanges) {
    UpkeepHarness harness;
    AppModel& model = *harness.model;
    // Rows 1 and 2 both carry "dup". The save and the mark each have to stop at row 1, leaving row
    // 2 with "Two" and an empty date.
    model.saveSpecRow(row("dup", "Changed"));
    EXPECT_EQ(model.specSheet.get().rows[1].target, "Changed");
    EXPECT_EQ(model.specSheet.get().rows[2].target, "Two");

    model.markSpecRowChecked("dup");
    EXPECT_EQ(model.specSheet.get().rows[1].lastVerified, "2026-03-14");
    EXPECT_EQ(model.specSheet.get().rows[2].lastVerified, "");
}

TEST(SpecSheetUpkeep, MarkingDatesTheRowTodayInTheModelAndTheFileEveryTime) {
    UpkeepHarness harness;
    AppModel& model = *harness.model;
    int changes = 0;
    // Two marks have to give a count of exactly 2, so neither registering the observer nor writing
    // the file may count as a change.
    const auto watch = model.specSheet.observe([&](const SpecSheet&) { ++changes; });
    model.markSpecRowChecked("a");
    EXPECT_EQ(model.specSheet.get().rows[0].lastVerified, "2026-03-14");
    EXPECT_EQ(harness.onDisk().rows[0].lastVerified, "2026-03-14");
    // The second mark sets the date the row already has, so the contents could not show whether a
    // write took place. With the file removed, its return proves it.
    fs::remove(harness.file);
    model.markSpecRowChecked("a");
    EXPECT_EQ(changes, 2) << "one assignment per mark";
    EXPECT_TRUE(fs::exists(harness.file)) << "the same date is written again";
}

TEST(SpecSheetUpkeep, AnUnknownIdWritesNothing) {
    UpkeepHarness harness;
    bool done = false;
    // An id that matches no row still runs the callback, so a caller waiting on it is not left
    // hanging. It neither adds a row, unlike saveSpecRow, nor creates the file.
    harness.model->markSpecRowChecked("nope", [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(fs::exists(harness.file));
    EXPECT_EQ(harness.model->specSheet.get().rows.size(), 3u);
}

TEST(SpecSheetUpkeep, AFileThatCannotBeWrittenStillChangesTheModelAndSaysWhatWasNotSavedWhere) {
    UpkeepHarness harness;
    // A folder at the target path makes the write fail whatever the permissions are, and gives the
    // system reason expected in the message.
    fs::create_directory(harness.file); // a folder where the file should go
    harness.model->saveSpecRow(row("a", "Still changed"));
    EXPECT_EQ(harness.model->specSheet.get().rows[0].target, "Still changed");
    EXPECT_TRUE(fs::is_directory(harness.file));
    EXPECT_EQ(harness.model->toast.get(),
              AppModel::Toast::failure("could not save the Spec Sheet in " + harness.storeRoot.string() +
                                       ": cannot write 'spec-sheet.kelo': Is a directory"));
}

// This user's own staging folder is swept of what a killed zip delivery staged there; in the
// store and a delivery root a name of ours proves nothing (a write leaves no file under a name
// there until it is whole), so nothing there is taken by its name.
TEST(SpecSheetUpkeep, AStartRemovesWhatInterruptedZipDeliveriesLeftAndNoFileByItsName) {
    UpkeepHarness harness;
    // Puts a real sheet in the store before the restart. Its date is read back at the end to show
    // that the file survived with its contents.
    harness.model->markSpecRowChecked("a");
    ::setenv("TMPDIR", harness.scratch.path().c_str(), 1);
    // TMPDIR already points into the scratch folder here, so the staging parent is looked up with
    // that setting, and it stays set until the restart has been checked.
    const fs::path staging = TessalyCore::ZipStaging::parent().path() / "tessaly-zip-killed";
    fs::create_directories(staging / "Session");
    fs::create_directories(harness.storeRoot / "runs");
    // A folder named as a delivery's staging folder in the delivery root.
    const fs::path deliveryStaging = harness.home / "Music" / "Tessaly" / Support::TemporaryName::make("staging");
    // Holds a Session folder just like the staging folder that is swept, so what tells the two
    // apart is where they lie and how they are named, not what they contain.
    fs::create_directories(deliveryStaging / "Session");
    // Mixes names made by TemporaryName with names that merely resemble temporary ones, in the
    // store's root and in runs.
    const fs::path kept[] = {harness.storeRoot / Support::TemporaryName::make("partial"),
                             harness.storeRoot / "runs" / Support::TemporaryName::make("partial"),
                             harness.storeRoot / (Support::TemporaryName::make("export") + ".wav"),
                             harness.storeRoot / "spec-sheet.kelo", harness.storeRoot / ".notes",
                             harness.storeRoot / ".spec-sheet.kelo.k3Xq9Z", harness.storeRoot / ".notes.backup",
                             harness.storeRoot / "runs" / "0F4E-run.json.a1B2c3"};
    // The sheet saved above already exists and is skipped. Overwriting it with this text would
    // destroy the date checked at the end.
    for (const fs::path& path : kept)
        if (!fs::exists(path)) std::ofstream(path) << "the engineer's";
    // This is the start under test, so all leftovers have to be planted before it.
    harness.make();
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(deliveryStaging / "Session"));
    ::unsetenv("TMPDIR");
    EXPECT_EQ(harness.model->specSheet.get().rows[0].lastVerified, "2026-03-14");
}

// A Replace killed part-way leaves its place without a delivery document, its staging folder
// there and the engineer's record of it in the store; a start finishes it from that record, also
// below a delivery root, where a pattern of several levels put the place.
TEST(SpecSheetUpkeep, AStartFinishesADeliveryAKilledReplaceLeftPartWay) {
    UpkeepHarness harness;
    const fs::path root = harness.home / "Deliveries", place = root / "Mira Vale" / "Night Drive";
    const TessalyCore::LocalStore store(harness.storeRoot);
    // Makes a run whose print really exists on disk. The file is written before its hash is taken,
    // and the run is saved after the receipt is complete, so the stored receipt matches the file:
    // "the first master" gives 16 bytes, "the second master" 17.
    const auto printed = [&](const std::string& id, const std::string& bytes) {
        TessalyCore::PrintRun run = TessalyCoreTest::sampleRun();
        run.id = id;
        run.directory = (harness.scratch.path() / id).string();
        fs::create_directories(run.directory);
        auto& receipt = run.receipts.front();
        receipt.path = (fs::path(run.directory) / receipt.file).string();
        Support::writeFileAtomically(receipt.path, bytes);
        receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        receipt.bytes = static_cast<std::int64_t>(bytes.size());
        store.saveRun(run);
        return run;
    };
    const auto earlier = printed("RUN-EARLIER", "the first master"), later = printed("RUN-LATER", "the second master");
    const TessalyCore::DeliveryLedger ledger = harness.ledger();
    // Fills the place with a whole delivery first, so that there is something to replace. The
    // pattern "{artist}/{title}" becomes "Mira Vale/Night Drive", two levels below the root, which
    // is the path held in place.
    TessalyCore::DeliveryEngine::deliverToFolder(ledger, earlier, root.string(), "{artist}/{title}",
                                                 TessalyCore::NamingContext("Mira Vale", "Night Drive", "", "", std::string("2026-03-14")),
                                                 false);
    store.saveDelivery(TessalyCore::DeliveryRecord::make(earlier.id, "Night Drive", {"folder"},
                                                         {(place / "delivery.kelo").string()}, std::nullopt, "", {}, ""));
    // Leaves the later run's delivery unfinished at that same place and returns its staging
    // folder, which has to be gone after the start.
    const fs::path staging = TessalyCoreTest::leaveInterruptedDelivery(ledger, later, root, {"Mira Vale", "Night Drive"});

    harness.make();
    // Both runs are asked about, because the later one has to have taken the place of the earlier
    // one rather than joined it.
    EXPECT_TRUE(TessalyCore::DeliveryEngine::deliveredAt(later, place.string()));
    EXPECT_FALSE(TessalyCore::DeliveryEngine::deliveredAt(earlier, place.string()));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(ledger.all().empty()) << "the record is cleared once carried out";
}

TEST(SpecSheetUpkeep, TheNextStartReadsWhatTheLastSaveWrote) {
    UpkeepHarness harness;
    harness.model->markSpecRowChecked("a");
    // Plain auto takes a copy, so the comparison does not depend on the first model outliving the
    // next make().
    const auto rows = harness.model->specSheet.get().rows;
    harness.make();
    EXPECT_EQ(harness.model->specSheet.get().rows, rows);
}

} // namespace
