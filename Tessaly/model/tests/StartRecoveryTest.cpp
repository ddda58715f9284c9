#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/DeliveryJournal.hpp"
#include "Tessaly/model/testing/DeliveryHarness.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/time/TimeText.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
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

using RecoveryHarness = TessalyModelTest::DeliveryHarness;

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

/// The earlier run delivered, then a Replace of it by the later run killed once it had staged its
/// copies in the place: the engineer's record holds it as interrupted.
struct ReplaceInterrupted {
    RecoveryHarness harness;
    PrintRun earlier, later;
    fs::path staging;

    ReplaceInterrupted() {
        harness.start();
        earlier = harness.printed("RUN-EARLIER", "the first master");
        later = harness.printed("RUN-LATER", "the second master");
        harness.model->deliver(earlier);
        harness.settle();
        staging = TessalyCoreTest::leaveInterruptedDelivery(harness.model->ledger(), later, harness.root, harness.levels);
    }
};

// The places deliveries went to may lie on a share that is slow or does not answer: the start
// hands what the engineer's record holds as interrupted to the worker, and the model serves before
// it is done. A delivery asked for meanwhile waits for it, and the toast then says what was
// finished.
TEST(StartRecovery, TheStartFinishesAnInterruptedDeliveryOnTheWorkerAndDeliveriesWaitForIt) {
    ReplaceInterrupted given;
    auto& [harness, earlier, later, staging] = given;

    harness.holdRecovery = true;
    AppModel& model = harness.start();
    EXPECT_FALSE(model.areDeliveriesRecovered.get());
    EXPECT_EQ(model.toast.get(), std::nullopt);
    EXPECT_TRUE(fs::exists(staging)) << "nothing in the place was touched on the main thread";
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    EXPECT_EQ(model.recoveringDeliveries.get(),
              (std::vector<AppModel::Absent>{{harness.recordsOf(earlier.id).front().id, harness.place.string()}}))
        << "History does not show the earlier delivery as there while its place may be half-way";
    model.deliver(earlier);
    harness.main->runAll();
    EXPECT_TRUE(model.isDelivering.get());
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report(AppModel::deliveryWaits));
    EXPECT_TRUE(!fs::exists(harness.notes) || fs::is_empty(harness.notes)) << "the delivery waits: nothing noted";

    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread([&] {
        ranOn = std::this_thread::get_id();
        harness.worker.runOne();
    }).join();
    EXPECT_NE(ranOn, mainThread);
    EXPECT_TRUE(DeliveryEngine::deliveredAt(later, harness.place.string())) << "finished forward";
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(model.areDeliveriesRecovered.get()) << "taken on the main thread only";
    harness.main->runAll();
    EXPECT_TRUE(model.areDeliveriesRecovered.get());
    const std::string finished =
        "finished the delivery of the run printed 2026-03-14 09.20.11Z into '" + harness.place.string() +
        "', which was interrupted";
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report(finished));
    EXPECT_TRUE(model.recoveringDeliveries.get().empty());

    // The delivery that waited goes now: the place holds the later run's, so it asks.
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    ASSERT_EQ(model.deliveryQuestion.get()->others.size(), 1u);
    EXPECT_EQ(model.deliveryQuestion.get()->others.front().runId, later.id);
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report(finished)) << "the question leaves the words in view";
}

// What the start's recovery says comes back at the moment the deliveries that waited for it go:
// their outcome follows those words instead of replacing them before they are read. Words that
// leave a delivery neither finished nor taken back ask the engineer to act, so they are a failure,
// which stays until dismissed, not a report that clears itself.
TEST(StartRecovery, ADeliveryThatWaitedSaysItsOutcomeAfterTheRecoverysWords) {
    struct Case {
        const char* name;
        /// Killed once the replaced document and print had gone out to the staging folder, and a
        /// client's file saved under the print's name since: nothing can be carried out.
        bool stuck;
        const char* title; ///< the project the waiting delivery goes under
        AppModel::Toast::Kind kind;
    };
    const Case cases[] = {
        {"finished forward, then a delivery elsewhere", false, "Another Song", AppModel::Toast::Kind::report},
        {"neither finished nor taken back, then a delivery there", true, "Night Drive",
         AppModel::Toast::Kind::failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceInterrupted given;
        auto& [harness, earlier, later, staging] = given;
        if (c.stuck) {
            for (const std::string& name : {std::string("delivery.kelo"), earlier.receipts.front().file})
                fs::rename(harness.place / name, staging / "out" / name);
            Support::writeFileAtomically(harness.place / earlier.receipts.front().file, "the client's edit");
        }

        harness.holdRecovery = true;
        AppModel& model = harness.start();
        model.project.set(AppModel::Project{c.title, "Mira Vale", "Halvorne Records"});
        model.deliver(c.stuck ? later : earlier);
        harness.main->runAll();
        ASSERT_TRUE(harness.worker.runOne());
        harness.main->runAll();
        ASSERT_TRUE(model.areDeliveriesRecovered.get());
        const auto said = model.toast.get();
        ASSERT_TRUE(said);
        EXPECT_EQ(said->kind, c.kind) << said->text;
        EXPECT_NE(said->text.find(harness.place.string()), std::string::npos) << said->text;

        harness.settle();
        EXPECT_FALSE(model.isDelivering.get());
        EXPECT_FALSE(model.deliveryQuestion.get());
        const auto toast = model.toast.get();
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->kind, c.kind) << toast->text;
        ASSERT_TRUE(toast->text.starts_with(said->text + "\n")) << toast->text;
        EXPECT_GT(toast->text.size(), said->text.size() + 1) << "the delivery's own outcome follows";
        // Refused where the record stays, the delivery says why in the recovery's own words.
        if (c.stuck) {
            EXPECT_NE(toast->text.find("can be neither finished nor taken back yet: the delivery of run"),
                      std::string::npos)
                << toast->text;
        }
    }
}

// Nothing in a delivery's root or place is taken by its name: a folder someone gave one of the
// names of our temporaries stays whole through a start.
TEST(StartRecovery, FoldersUnderTheNamesOfOurTemporariesSurviveTheStart) {
    RecoveryHarness harness;
    harness.start();
    const PrintRun run = harness.printed("RUN-ONLY", "the master");
    harness.model->deliver(run);
    harness.settle();
    std::vector<fs::path> planted;
    for (const char* kind : {"staging", "delivering"})
        for (const fs::path& folder : {harness.root, harness.place, harness.place.parent_path()}) {
            const fs::path named = folder / Support::TemporaryName::make(kind);
            fs::create_directories(named / "Sub");
            Support::writeFileAtomically(named / "Sub" / "notes.txt", "someone's notes");
            planted.push_back(named);
        }

    harness.start();
    harness.settle();
    for (const fs::path& named : planted)
        EXPECT_EQ(TessalyCoreTest::readBytes(named / "Sub" / "notes.txt"), "someone's notes") << named;
    EXPECT_TRUE(DeliveryEngine::deliveredAt(run, harness.place.string()));
}

// A folder an earlier version set the replaced delivery aside in, left by a kill, may hold anyone's
// files by now: the start names it with what it holds and says what to do, and keeps it.
TEST(StartRecovery, AFolderAnEarlierVersionSetAsideIsNamedAndKept) {
    RecoveryHarness harness;
    harness.start();
    const PrintRun run = harness.printed("RUN-ONLY", "the master");
    harness.model->deliver(run);
    harness.settle();
    struct Case {
        fs::path folder;
        std::vector<std::string> holds;
        std::string said;
    };
    const Case cases[] = {
        {harness.place / ".tessaly-replaced-3F2A", {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"},
         "a.wav, b.wav, c.wav and 2 more"},
        {harness.place.parent_path() / ".tessaly-replaced-77C1", {}, "nothing"},
    };
    std::string expected;
    for (const Case& c : cases) {
        fs::create_directories(c.folder);
        for (const auto& name : c.holds)
            Support::writeFileAtomically(c.folder / name, "kept");
    }
    // Folders in name order: the artist's folder, then the place.
    for (const Case* c : {&cases[1], &cases[0]})
        expected += (expected.empty() ? "" : "\n") + ("'" + c->folder.string() +
                     "' was set aside by an earlier Tessaly during a Replace that was stopped and holds " + c->said +
                     "; Tessaly leaves it as it is: look through it and remove it by hand");

    harness.start();
    EXPECT_EQ(harness.model->toast.get(), AppModel::Toast::report(expected));
    for (const Case& c : cases)
        for (const auto& name : c.holds)
            EXPECT_EQ(TessalyCoreTest::readBytes(c.folder / name), "kept");
    EXPECT_TRUE(fs::is_directory(cases[1].folder));
}

// History shows a delivery green only where the start found nothing amiss: at a place where a
// delivery was interrupted and the delivery History records there is gone (its document deleted
// meanwhile, the new copies lost), that record's place is said to be without it.
TEST(StartRecovery, HistoryDoesNotShowADeliveryWhereTheStartFoundItsPlaceWithoutIt) {
    ReplaceInterrupted given;
    auto& [harness, earlier, later, staging] = given;
    for (const auto& entry : fs::recursive_directory_iterator(staging))
        if (entry.is_regular_file()) fs::remove(entry.path());
    fs::remove(harness.place / "delivery.kelo");

    AppModel& model = harness.start();
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    EXPECT_EQ(model.absentDeliveries.get(),
              (std::vector<AppModel::Absent>{{harness.recordsOf(earlier.id).front().id, harness.place.string()}}));
    EXPECT_TRUE(model.toast.get()) << "what could not be carried out is said";
}

} // namespace StartRecoveryTests
