#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/DeliveryJournal.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/time/TimeText.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace StartRecoveryTests {

using TessalyCore::DeliveryDestination;
using TessalyCore::DeliveryEngine;
using TessalyCore::DeliveryRecord;
using TessalyCore::LocalStore;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;
using TessalyModel::DeliveryJournal;
namespace fs = std::filesystem;

constexpr const char* foundNote =
    "recorded at start from the delivery document found in place: Tessaly stopped before it recorded this "
    "delivery";

/// A model delivering to "<root>/<client>/<artist>/<title>", and runs of one print each, saved
/// in the store as a print would save them.
struct RecoveryHarness : TessalyModelTest::ModelHarness {
    fs::path root = home / "Deliveries";
    fs::path place = root / "Halvorne Records" / "Mira Vale" / "Night Drive";
    fs::path notes = storeRoot / "deliveries-under-way";

    AppModel& start() {
        make();
        model->project.set(AppModel::Project{"Night Drive", "Mira Vale", "Halvorne Records"});
        model->destinations.set({DeliveryDestination::folder(root.string(), "{client}/{artist}/{title}")});
        return *model;
    }
    /// A run of `id` whose one print holds `bytes`, proven by its receipt.
    PrintRun printed(const std::string& id, const std::string& bytes) const {
        const fs::path prints = scratch.path() / "prints" / id;
        fs::create_directories(prints);
        PrintRun run = TessalyCoreTest::sampleRun();
        run.id = id;
        run.directory = prints.string();
        auto& receipt = run.receipts.front();
        receipt.path = (prints / receipt.file).string();
        Support::writeFileAtomically(receipt.path, bytes);
        receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        receipt.bytes = static_cast<std::int64_t>(fs::file_size(receipt.path));
        LocalStore(storeRoot).saveRun(run);
        return run;
    }
    /// The records of `runId` the model holds, newest first.
    std::vector<DeliveryRecord> recordsOf(const std::string& runId) const {
        std::vector<DeliveryRecord> found;
        for (const auto& record : model->deliveries.get())
            if (record.runId == runId) found.push_back(record);
        return found;
    }
};

std::string writtenAt(const fs::path& file) {
    struct stat facts {};
    EXPECT_EQ(::lstat(file.c_str(), &facts), 0) << file;
    return Support::internetDateTime(std::chrono::system_clock::from_time_t(facts.st_mtim.tv_sec));
}

// Killed after a Replace put the new delivery in place and before its record was saved, the app
// left History saying the old run was still delivered there and nothing of the new one. The next
// start reads the delivery document the note leads to and records what is there: the new run
// delivered, the old one replaced, as the folder says.
TEST(StartRecovery, AStartRecordsADeliveryReplacedInPlaceBeforeItsRecordWasSaved) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    first.deliver(earlier);
    harness.settle();
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    const DeliveryRecord before = harness.recordsOf(earlier.id).front();

    first.deliver(later, {}, DeliveryEngine::Clash::replace);
    const std::string id = "UUID-" + std::to_string(harness.uuids);
    ASSERT_TRUE(harness.worker.runOne()); // the delivery is put in place ...
    ASSERT_EQ(TessalyCoreTest::readBytes(harness.place / later.receipts.front().file), "the second master");
    AppModel& next = harness.start(); // ... and the app killed before the record is saved

    const std::string label = DeliveryDestination::folder(harness.root.string(), "{client}/{artist}/{title}").label();
    const std::string document = (harness.place / "delivery.kelo").string();
    DeliveryRecord expected{id,
                            later.id,
                            later.session,
                            std::max(writtenAt(document), before.deliveredAt),
                            {label},
                            {(harness.place / later.receipts.front().file).string(), document},
                            std::nullopt,
                            "",
                            later.specIds,
                            foundNote};
    expected.replaced = std::vector<DeliveryRecord::Replaced>{{earlier.id, harness.place.string()}};
    EXPECT_EQ(harness.recordsOf(later.id), std::vector<DeliveryRecord>{expected});
    EXPECT_EQ(LocalStore(harness.storeRoot).loadDeliveries(), next.deliveries.get()) << "kept in the store";
    // What History shows of the earlier run: its delivery, replaced at that place by the new one.
    const auto records = next.deliveries.get();
    const auto taken = harness.recordsOf(earlier.id).front().replacedBy(records);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().first, harness.place.string());
    EXPECT_EQ(taken.front().second->runId, later.id);
    EXPECT_EQ(next.toast.get(),
              AppModel::Toast::report("Tessaly stopped before it recorded the delivery of Night Drive to " +
                                      harness.place.string() +
                                      ", which replaced the delivery there; History now shows it"));
    EXPECT_TRUE(fs::is_empty(harness.notes));

    // Recorded once: the start after that one finds it in History and adds nothing.
    harness.start();
    harness.settle();
    EXPECT_EQ(harness.recordsOf(later.id), std::vector<DeliveryRecord>{expected});
    EXPECT_EQ(harness.model->toast.get(), std::nullopt);
}

// The note alone proves nothing: a start records only a delivery of the noted run that is in place
// and not yet in History.
TEST(StartRecovery, AStartRecordsOnlyWhatTheFolderHoldsAndHistoryLacks) {
    struct Case {
        const char* name;
        bool deliveredBefore; ///< the earlier run's delivery is at the place, recorded
        /// How far the later run's delivery got before the kill: 0 nothing ran, 1 it was put in
        /// place, 2 it was recorded too but its note stayed.
        int reached;
        std::size_t laterRecords;
        bool replaced;
    };
    const Case cases[] = {
        {"killed before anything was put in place", true, 0, 0, false},
        {"killed before the record of a delivery to a free place", false, 1, 1, false},
        {"killed before the record of a Replace", true, 1, 1, true},
        {"killed after the record, before the note was cleared", true, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryHarness harness;
        AppModel& first = harness.start();
        const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
        const PrintRun later = harness.printed("RUN-LATER", "the second master");
        if (c.deliveredBefore) {
            first.deliver(earlier);
            harness.settle();
        }
        first.deliver(later, {}, DeliveryEngine::Clash::replace);
        const std::string noteFile = "UUID-" + std::to_string(harness.uuids) + ".json";
        const std::string note = TessalyCoreTest::readBytes(harness.notes / noteFile);
        if (c.reached >= 1) harness.worker.runOne();
        if (c.reached >= 2) {
            harness.settle();
            Support::writeFileAtomically(harness.notes / noteFile, note);
        }
        harness.start();

        const auto records = harness.recordsOf(later.id);
        ASSERT_EQ(records.size(), c.laterRecords);
        if (!records.empty()) {
            EXPECT_EQ(records.front().replaced.has_value(), c.replaced);
            EXPECT_EQ(records.front().notes == foundNote, c.reached == 1);
        }
        EXPECT_EQ(harness.recordsOf(earlier.id).size(), c.deliveredBefore ? 1u : 0u);
        EXPECT_EQ(LocalStore(harness.storeRoot).loadDeliveries(), harness.model->deliveries.get());
        EXPECT_TRUE(fs::is_empty(harness.notes));
    }
}

// A delivery document found where a note points is taken at its word only where the prints it
// names are there with its bytes: a document without them (the print changed since, or planted)
// is said at start, and nothing is recorded.
TEST(StartRecovery, ADocumentFoundWithoutItsPrintsIsNotRecorded) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const PrintRun run = harness.printed("RUN-ONLY", "the master");
    first.deliver(run);
    ASSERT_TRUE(harness.worker.runOne()); // the delivery is put in place, the app killed before its record
    Support::writeFileAtomically(harness.place / run.receipts.front().file, "not the master");

    harness.start();
    EXPECT_TRUE(harness.recordsOf(run.id).empty());
    ASSERT_TRUE(harness.model->toast.get());
    EXPECT_NE(harness.model->toast.get()->text.find("'" + harness.place.string() +
                                                    "' holds a delivery document of Night Drive but not the prints "
                                                    "it names as it names them; History does not record it"),
              std::string::npos)
        << harness.model->toast.get()->text;
}

// A record that cannot be saved at start is said, and its note stays for the next start.
TEST(StartRecovery, ADeliveryWhoseRecordCannotBeSavedAtStartKeepsItsNote) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const PrintRun run = harness.printed("RUN-ONLY", "the master");
    first.deliver(run);
    ASSERT_TRUE(harness.worker.runOne());
    const fs::path runFile = harness.storeRoot / "runs" / "RUN-ONLY.json";
    const std::string kept = TessalyCoreTest::readBytes(runFile);
    fs::remove(runFile);
    fs::create_directories(runFile); // the run's file cannot be read or written now
    Support::writeFileAtomically(harness.storeRoot / "runs" / "RUN-ONLY-copy.json", kept);

    harness.start();
    ASSERT_TRUE(harness.model->toast.get());
    EXPECT_NE(harness.model->toast.get()->text.find("Tessaly stopped before it recorded the delivery of Night Drive to " +
                                                    harness.place.string() + "; could not save its record in " +
                                                    (harness.storeRoot / "runs").string() + ": "),
              std::string::npos)
        << harness.model->toast.get()->text;
    EXPECT_FALSE(fs::is_empty(harness.notes));
}

} // namespace StartRecoveryTests
