#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/testing/DeliveryHarness.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryReplacements.hpp"
#include "core/print/MutesLedger.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/FileOpens.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/StateFolder.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/time/TimeText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace StartRecoveryTests {

using TessalyCore::DeliveryDestination;
using TessalyCore::DeliveryEngine;
using TessalyCore::DeliveryRecord;
using TessalyCore::DeliveryReplacements;
using TessalyCore::LocalStore;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;
namespace fs = std::filesystem;

using RecoveryHarness = TessalyModelTest::DeliveryHarness;

std::string writtenAt(const fs::path& file) {
    struct stat facts {};
    EXPECT_EQ(::lstat(file.c_str(), &facts), 0) << file;
    return Support::internetDateTime(std::chrono::system_clock::from_time_t(facts.st_mtim.tv_sec));
}

constexpr const char* recoveredNote =
    "recorded at start from Tessaly's record of the delivery: Tessaly stopped before History kept it";

// The record of the delivery into `place` carried out where History cannot hear of it: by the
// road's start, or by a delivery's taking; nothing for none.
void carryOutWithoutHistory(const TessalyCore::DeliveryLedger& ledger, const fs::path& place,
                            std::optional<TessalyCore::DeliveryRecovery::By> by) {
    using By = TessalyCore::DeliveryRecovery::By;
    if (by == By::road) {
        TessalyCore::DeliveryRecovery::all(ledger, By::road);
    } else if (by == By::delivery) {
        const auto kept = ledger.find(place.string()).value();
        const auto hold = ledger.hold(kept.key, place.string());
        TessalyCore::DeliveryRecovery::at(ledger, kept.key, ledger.read(kept.key).value(), hold, By::delivery);
    }
}

// Killed after a Replace put the new delivery in place and before History kept it, the app left
// History saying the old run was still delivered there and nothing of the new one. The record
// stays until History keeps what it tells: the next start records the new run delivered, and the
// old one replaced, as the record names them.
TEST(StartRecovery, AStartRecordsADeliveryReplacedInPlaceBeforeHistoryKeptIt) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    first.deliver(earlier);
    harness.settle();
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    const DeliveryRecord before = harness.recordsOf(earlier.id).front();

    first.deliver(later, {}, DeliveryEngine::Clash::replace);
    ASSERT_TRUE(harness.worker.runOne()); // the delivery is put in place ...
    ASSERT_EQ(TessalyCoreTest::readBytes(harness.place / later.receipts.front().file), "the second master");
    ASSERT_EQ(first.ledger().all().size(), 1u) << "its record stays until History keeps it";
    AppModel& next = harness.start(); // ... and the app killed before History kept it

    const std::string label = DeliveryDestination::folder(harness.root.string(), "{client}/{artist}/{title}").label();
    const auto records = harness.recordsOf(later.id);
    ASSERT_EQ(records.size(), 1u);
    const DeliveryRecord& kept = records.front();
    EXPECT_EQ(kept.destinations, std::vector<std::string>{label});
    EXPECT_EQ(kept.paths, (std::vector<std::string>{(harness.place / later.receipts.front().file).string(),
                                                    (harness.place / "delivery.kelo").string()}));
    EXPECT_EQ(kept.notes, recoveredNote);
    EXPECT_GE(kept.deliveredAt, before.deliveredAt);
    EXPECT_EQ(kept.replaced, (std::vector<DeliveryRecord::Replaced>{{earlier.id, harness.place.string()}}));
    EXPECT_EQ(LocalStore(harness.storeRoot).loadDeliveries(), next.deliveries.get()) << "kept in the store";
    const auto taken = DeliveryReplacements(next.deliveries.get()).of(harness.recordsOf(earlier.id).front());
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().second->runId, later.id);
    EXPECT_EQ(next.toast.get(), AppModel::Toast::report("History now shows the delivery of Night Drive to " +
                                                        harness.place.string() + ", which replaced the delivery of " +
                                                        TessalyModel::ModelText::runNamed({earlier}, earlier.id) +
                                                        " there"));
    EXPECT_TRUE(next.ledger().all().empty()) << "cleared once History kept it";

    // Recorded once: the start after that one finds nothing to tell.
    harness.start();
    harness.settle();
    EXPECT_EQ(harness.recordsOf(later.id).size(), 1u);
    EXPECT_EQ(harness.model->toast.get(), std::nullopt);
}

// History takes what the record tells, wherever the kill came: before anything was put in place,
// once it was whole, and once History kept it but before the record was cleared. Killed once
// whole, the record may be carried out by another before the app starts again (the road at its
// start, a delivery into that place at its taking): what became of it waits in the ledger, and the
// next start shows it in History as if it had carried the record out itself, says who did, and
// lets the note go.
TEST(StartRecovery, AStartRecordsWhatTheRecordTellsOnce) {
    using By = TessalyCore::DeliveryRecovery::By;
    struct Case {
        const char* name;
        int reached; ///< 0 nothing ran, 1 the delivery is whole, 2 History kept it too
        std::size_t laterRecords;
        std::optional<By> carriedOutBy{}; ///< before the start, without History
        const char* said = "";            ///< what the start's words say of it
    };
    const Case cases[] = {
        {"killed before anything was put in place", 0, 0},
        {"killed once whole, before History kept it", 1, 1},
        {"killed after History kept it, before the record was cleared", 2, 1},
        {"killed once whole, the record carried out by the road's start", 1, 1, By::road,
         "tessaly-road finished the delivery of the run printed "},
        {"killed once whole, the record carried out by a delivery's taking", 1, 1, By::delivery,
         "a later delivery there finished the delivery of the run printed "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryHarness harness;
        AppModel& first = harness.start();
        const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
        const PrintRun later = harness.printed("RUN-LATER", "the second master");
        first.deliver(earlier);
        harness.settle();
        first.deliver(later, {}, DeliveryEngine::Clash::replace);
        if (c.reached >= 1) harness.worker.runOne();
        if (c.reached >= 2) harness.main->runAll(); // History kept; the clearing waits on the worker
        const auto ledger = first.ledger();
        carryOutWithoutHistory(ledger, harness.place, c.carriedOutBy);
        if (c.carriedOutBy) {
            ASSERT_TRUE(ledger.all().empty()) << "carried out without History";
            ASSERT_EQ(ledger.outcomes().size(), 1u) << "what became of it waits for History";
        }
        harness.start();
        harness.settle();

        const auto records = harness.recordsOf(later.id);
        ASSERT_EQ(records.size(), c.laterRecords);
        if (!records.empty()) {
            EXPECT_EQ(records.front().replaced,
                      (std::vector<DeliveryRecord::Replaced>{{earlier.id, harness.place.string()}}));
            const auto taken =
                DeliveryReplacements(harness.model->deliveries.get()).of(harness.recordsOf(earlier.id).front());
            ASSERT_EQ(taken.size(), 1u) << "the earlier run shown replaced there";
            EXPECT_EQ(taken.front().second->runId, later.id);
        }
        EXPECT_EQ(harness.recordsOf(earlier.id).size(), 1u);
        EXPECT_EQ(LocalStore(harness.storeRoot).loadDeliveries(), harness.model->deliveries.get());
        if (c.carriedOutBy) {
            ASSERT_TRUE(harness.model->toast.get());
            EXPECT_NE(harness.model->toast.get()->text.find(c.said), std::string::npos)
                << harness.model->toast.get()->text;
        }
        EXPECT_TRUE(harness.model->ledger().outcomes().empty()) << "taken into History";
        if (c.reached >= 1) {
            EXPECT_TRUE(harness.model->ledger().all().empty());
            // Told once: the start after that one adds nothing.
            harness.start();
            harness.settle();
            EXPECT_EQ(harness.recordsOf(later.id).size(), c.laterRecords);
        }
    }
}

// An earlier run delivered again over a later one (the same place, the same day), killed once
// whole and before History kept it, then finished by the road's start, by the app's own start or
// by a delivery's taking: History tells this delivery from the earlier run's first one there by
// its own name, shows the earlier run delivered there, and the later one replaced.
TEST(StartRecovery, ARedeliveryOfAnEarlierRunOverALaterOneShowsInHistoryWhoeverFinishedIt) {
    using By = TessalyCore::DeliveryRecovery::By;
    struct Case {
        const char* name;
        std::optional<By> carriedOutBy; ///< before the start, without History; none: the start itself
    };
    const Case cases[] = {{"finished by the road's start", By::road},
                          {"finished by the app's start", std::nullopt},
                          {"finished by a delivery's taking", By::delivery}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryHarness harness;
        AppModel& first = harness.start();
        const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
        const PrintRun later = harness.printed("RUN-LATER", "the second master");
        first.deliver(earlier);
        harness.settle();
        first.deliver(later, {}, DeliveryEngine::Clash::replace);
        harness.settle();
        ASSERT_EQ(harness.recordsOf(later.id).size(), 1u);
        first.deliver(earlier, {}, DeliveryEngine::Clash::replace);
        ASSERT_TRUE(harness.worker.runOne()); // whole, and the app killed before History kept it
        ASSERT_TRUE(DeliveryEngine::deliveredAt(earlier, harness.place.string()));
        const auto ledger = first.ledger();
        carryOutWithoutHistory(ledger, harness.place, c.carriedOutBy);
        AppModel& next = harness.start();
        harness.settle();

        const auto deliveries = next.deliveries.get();
        const auto newestThere = std::find_if(deliveries.begin(), deliveries.end(), [&](const DeliveryRecord& each) {
            const auto places = each.places();
            return std::find(places.begin(), places.end(), harness.place.string()) != places.end();
        });
        ASSERT_NE(newestThere, deliveries.end());
        EXPECT_EQ(newestThere->runId, earlier.id) << "History shows the earlier run delivered there";
        EXPECT_EQ(newestThere->replaced,
                  (std::vector<DeliveryRecord::Replaced>{{later.id, harness.place.string()}}));
        EXPECT_EQ(harness.recordsOf(earlier.id).size(), 2u);
        const auto taken = DeliveryReplacements(deliveries).of(harness.recordsOf(later.id).front());
        ASSERT_EQ(taken.size(), 1u) << "the later run shown replaced there";
        EXPECT_EQ(taken.front().second->runId, earlier.id);
        EXPECT_TRUE(next.absentDeliveries.get().empty());
        EXPECT_TRUE(next.ledger().all().empty());
        EXPECT_TRUE(next.ledger().outcomes().empty()) << "taken into History";
        EXPECT_EQ(LocalStore(harness.storeRoot).loadDeliveries(), deliveries);

        // Told once: the start after that one adds nothing.
        harness.start();
        harness.settle();
        EXPECT_EQ(harness.recordsOf(earlier.id).size(), 2u);
    }
}

// History keeps the run the record names as replaced, not its own newest delivery there: the
// road replaced the delivery History shows with a run History never saw, then the app's Replace
// of that one was killed once whole.
TEST(StartRecovery, HistoryNamesTheRunTheRecordReplacedWhateverItHeldBefore) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    first.deliver(earlier);
    harness.settle();
    PrintRun road = harness.printed("RUN-ROAD", "the road's master");
    fs::remove(harness.storeRoot / "runs" / "RUN-ROAD.json"); // the road's run, in a store of its own
    DeliveryEngine::deliverToFolder(first.ledger(), road, harness.root.string(), "{client}/{artist}/{title}",
                                    TessalyCore::NamingContext("Mira Vale", "Night Drive", "Halvorne Records",
                                                               "Night Drive", std::string("2026-03-14")),
                                    false, DeliveryEngine::Clash::replace);
    ASSERT_TRUE(DeliveryEngine::deliveredAt(road, harness.place.string()));

    first.deliver(later, {}, DeliveryEngine::Clash::replace);
    ASSERT_TRUE(harness.worker.runOne());
    harness.start();
    const auto records = harness.recordsOf(later.id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().replaced, (std::vector<DeliveryRecord::Replaced>{{road.id, harness.place.string()}}));
}

// A destination whose root is a link, delivered into the root itself: the record is carried out
// and told through the link as through a plain folder, and History neither loses the delivery nor
// calls the old one absent.
TEST(StartRecovery, AReplaceKilledUnderALinkedRootIsKeptInHistory) {
    RecoveryHarness harness;
    AppModel& first = harness.start();
    const fs::path real = harness.home / "Real Deliveries";
    fs::create_directories(real);
    const fs::path linked = harness.home / "Linked";
    fs::create_directory_symlink(real, linked);
    first.destinations.set({DeliveryDestination::folder(linked.string(), "")});
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    first.deliver(earlier);
    harness.settle();
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);

    first.deliver(later, {}, DeliveryEngine::Clash::replace);
    ASSERT_TRUE(harness.worker.runOne()); // whole, and the app killed before History kept it
    AppModel& next = harness.start();
    harness.settle();
    const auto records = harness.recordsOf(later.id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().replaced, (std::vector<DeliveryRecord::Replaced>{{earlier.id, linked.string()}}));
    EXPECT_TRUE(next.absentDeliveries.get().empty());
    EXPECT_TRUE(next.ledger().all().empty());
}

/// The earlier run delivered, then a Replace of it by the later run killed once it had staged its
/// copies in the place (or, `whileCopying`, while it copied the first): the engineer's record
/// holds it as interrupted.
struct ReplaceInterrupted {
    RecoveryHarness harness;
    PrintRun earlier, later;
    fs::path staging;

    explicit ReplaceInterrupted(bool whileCopying = false) {
        harness.start();
        earlier = harness.printed("RUN-EARLIER", "the first master");
        later = harness.printed("RUN-LATER", "the second master");
        harness.model->deliver(earlier);
        harness.settle();
        staging = TessalyCoreTest::leaveInterruptedDelivery(harness.model->ledger(), later, harness.root, harness.levels,
                                                            whileCopying);
    }
};

// The places deliveries went to, and the engineer's own state folder, may lie on a share that is
// slow or does not answer: the start hands the reading of the engineer's record, and what it holds
// as interrupted, to the worker, and the model serves before it is done. History marks the places
// the record holds as soon as the worker has read it. A delivery asked for meanwhile waits for it,
// and the toast then says what was finished.
TEST(StartRecovery, TheStartFinishesAnInterruptedDeliveryOnTheWorkerAndDeliveriesWaitForIt) {
    ReplaceInterrupted given;
    auto& [harness, earlier, later, staging] = given;

    harness.holdRecovery = true;
    AppModel& model = harness.start();
    EXPECT_FALSE(model.areDeliveriesRecovered.get());
    EXPECT_EQ(model.toast.get(), std::nullopt);
    EXPECT_TRUE(fs::exists(staging)) << "nothing in the place was touched on the main thread";
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    EXPECT_TRUE(model.recoveringDeliveries.get().empty()) << "the record is not read on the main thread";
    model.deliver(earlier);
    harness.main->runAll();
    EXPECT_TRUE(model.isDelivering.get());
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report(AppModel::deliveryWaits));

    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread([&, &harness = harness] {
        ranOn = std::this_thread::get_id();
        harness.worker.runOne();
    }).join();
    EXPECT_NE(ranOn, mainThread);
    EXPECT_TRUE(DeliveryEngine::deliveredAt(later, harness.place.string())) << "finished forward";
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(model.areDeliveriesRecovered.get()) << "taken on the main thread only";
    ASSERT_TRUE(harness.main->runOne());
    EXPECT_EQ(model.recoveringDeliveries.get(),
              (std::vector<AppModel::Absent>{{harness.recordsOf(earlier.id).front().id, harness.place.string()}}))
        << "History does not show the earlier delivery as there while its place may be half-way";
    harness.main->runAll();
    EXPECT_TRUE(model.areDeliveriesRecovered.get());
    const std::string finished =
        "finished the delivery of the run printed 2026-03-14 09.20.11Z into '" + harness.place.string() +
        "', which was interrupted\nHistory now shows the delivery of Night Drive to " + harness.place.string() +
        ", which replaced the delivery of the run printed 2026-03-14 09.20.11Z there";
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

// Nothing in a delivery's root or place or a run's folder is taken by its name: a folder or a file
// someone gave one of the names of our temporaries stays whole through a start.
TEST(StartRecovery, FoldersAndFilesUnderTheNamesOfOurTemporariesSurviveTheStart) {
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
    // And the engineer's files renamed to the names of our temporaries, in the run's folder and
    // the place.
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(run.directory), harness.place}) {
        fs::create_directories(folder);
        const std::string exported = Support::TemporaryName::make("export");
        for (const std::string& name :
             {exported + ".wav", exported + " (Print Bus).wav", Support::TemporaryName::make("partial")}) {
            Support::writeFileAtomically(folder / name, "the engineer's master");
            files.push_back(folder / name);
        }
    }

    harness.start();
    harness.settle();
    for (const fs::path& named : planted)
        EXPECT_EQ(TessalyCoreTest::readBytes(named / "Sub" / "notes.txt"), "someone's notes") << named;
    for (const fs::path& file : files)
        EXPECT_EQ(TessalyCoreTest::readBytes(file), "the engineer's master") << file;
    EXPECT_TRUE(DeliveryEngine::deliveredAt(run, harness.place.string()));
}

// A note of mutes found in the store, where an earlier version kept them, is named at start and
// left as it is; what a killed print left of a note it was writing in the user's state goes.
TEST(StartRecovery, ANoteOfMutesInTheStoreIsNamedAndKeptAndAKilledWritersTemporaryGoes) {
    RecoveryHarness harness;
    const fs::path inStore = harness.storeRoot / "mutes" / "2f9a.json";
    fs::create_directories(inStore.parent_path());
    Support::writeFileAtomically(inStore, R"({"session":"Night Drive","tracks":["BVs"]})");
    const auto notes = TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home));
    notes.keep(TessalyCore::MutesLeft{"Night Drive", std::nullopt, {"BVs"}});
    const fs::path partial = notes.folder() / ("." + TessalyCore::MutesLedger::keyOf("Night Drive", std::nullopt) +
                                               ".json.writing");
    Support::writeFileAtomically(partial, "{\"session\":");

    harness.start();
    harness.settle();
    const auto toast = harness.model->toast.get();
    ASSERT_TRUE(toast);
    EXPECT_NE(toast->text.find("'" + inStore.parent_path().string() + "' holds 1 note of tracks a print muted"),
              std::string::npos)
        << toast->text;
    EXPECT_EQ(TessalyCoreTest::readBytes(inStore), R"({"session":"Night Drive","tracks":["BVs"]})");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(notes.read("Night Drive", std::nullopt).tracks, std::vector<std::string>{"BVs"});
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
                     "; it may hold a client's originals. Tessaly leaves it as it is: look through it and remove "
                     "it by hand");

    // Deliveries go before the look: it comes after, on the worker.
    harness.start();
    EXPECT_TRUE(harness.model->areDeliveriesRecovered.get());
    EXPECT_EQ(harness.model->toast.get(), std::nullopt);
    harness.settle();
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
              (std::vector<AppModel::Absent>{{harness.recordsOf(earlier.id).front().id, harness.place.string(), true}}))
        << "marked as held by the record still kept, not looked at again";
    EXPECT_TRUE(model.toast.get()) << "what could not be carried out is said";
}

// The start that finishes a delivery reads each print in the place as its document goes in; its
// look at History's places then takes that read for what the place holds and reads none of them
// again (a print is read as staged, and once before its receipt document and the document go in).
TEST(StartRecovery, ThePrintsTheStartFinishedAreNotReadAgainToTellWhatIsAbsent) {
    ReplaceInterrupted given;
    auto& [harness, earlier, later, staging] = given;
    TessalyCoreTest::FileOpens opens;
    std::size_t prints = 0;
    for (const auto& entry : fs::directory_iterator(staging / "in"))
        if (entry.path().extension() != ".kelo") {
            opens.watch(entry.path());
            ++prints;
        }
    ASSERT_GT(prints, 0u);

    AppModel& model = harness.start();
    harness.settle();
    ASSERT_TRUE(model.ledger().all().empty()) << "finished";
    EXPECT_TRUE(model.absentDeliveries.get().empty());
    const auto read = opens.taken();
    ASSERT_EQ(read.size(), prints);
    for (const auto& [name, count] : read)
        EXPECT_EQ(count, 2) << name;
}

// Keep Both where the engineer's record held a Replace interrupted at the place: the delivery
// carries the record out under its hold, then takes the name beside, as any Keep Both does.
TEST(StartRecovery, KeepBothAfterARecoveryUnderTheHoldTakesTheNameBeside) {
    RecoveryHarness harness;
    AppModel& model = harness.start();
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    const PrintRun third = harness.printed("RUN-THIRD", "the third master");
    model.deliver(earlier);
    harness.settle();
    TessalyCoreTest::leaveInterruptedDelivery(model.ledger(), later, harness.root, harness.levels);

    model.deliver(third, {}, DeliveryEngine::Clash::keepBoth);
    harness.settle();
    ASSERT_TRUE(model.toast.get());
    EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::report) << model.toast.get()->text;
    EXPECT_TRUE(DeliveryEngine::deliveredAt(later, harness.place.string())) << "the record carried out first";
    const auto records = harness.recordsOf(third.id);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records.front().places().size(), 1u);
    const std::string beside = records.front().places().front();
    EXPECT_NE(beside, harness.place.string());
    EXPECT_EQ(fs::path(beside).parent_path(), harness.place.parent_path());
    EXPECT_TRUE(DeliveryEngine::deliveredAt(third, beside));
    EXPECT_TRUE(model.ledger().all().empty());
}

// A Replace refused because someone saved over a print of the delivery it would replace names
// that file as not Tessaly's, rather than another delivery.
TEST(StartRecovery, AReplaceRefusedByAFileSavedOverAPrintSaysSo) {
    RecoveryHarness harness;
    AppModel& model = harness.start();
    const PrintRun earlier = harness.printed("RUN-EARLIER", "the first master");
    const PrintRun later = harness.printed("RUN-LATER", "the second master");
    model.deliver(earlier);
    harness.settle();
    model.deliver(later);
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    const std::string print = earlier.receipts.front().file;
    Support::writeFileAtomically(harness.place / print, "the client's edit");

    model.answerDelivery(DeliveryEngine::Clash::replace);
    harness.settle();
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::failure("'" + harness.place.string() + "' holds a file that is not Tessaly's: '" + print +
                                       "' is no longer the print of the delivery there; it stays as it is and "
                                       "nothing was replaced: move it away, then deliver again"));
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.place / print), "the client's edit");
}

// The renames into or out of one folder, as the kernel tells them, by whichever process.
class FolderMoves {
public:
    explicit FolderMoves(const fs::path& folder) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(watch_.get(), folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0) << folder;
    }
    /// The names moved since the last call, each as often as it moved.
    std::vector<std::string> taken() {
        std::vector<std::string> moved;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch_.get(), buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                moved.emplace_back(event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        return moved;
    }

private:
    Support::FileDescriptor watch_;
};

// Every file in `folder` but `skipped`, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder, const fs::path& skipped) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != skipped) found[entry.path().filename().string()] = TessalyCoreTest::readBytes(entry.path());
    return found;
}

// A Replace stopped while it copied into its temporary (most of a delivery's time) had changed
// nothing in the place: the next start takes away the temporary, with only what the record names
// in it, and leaves the place as it is: no file there is read (the replaced delivery's prints may
// be large, on an external drive the start waits for), none is moved out and back, and History
// shows the earlier delivery there as before.
TEST(StartRecovery, AReplaceStoppedWhileCopyingLeavesItsPlaceUnreadAndUnmoved) {
    ReplaceInterrupted given(true);
    auto& [harness, earlier, later, staging] = given;
    const auto before = filesIn(harness.place, staging);
    ASSERT_EQ(before.size(), 3u) << "the earlier delivery: its print, its receipt document and its document";
    TessalyCoreTest::FileOpens opens;
    for (const auto& [name, bytes] : before)
        opens.watch(harness.place / name);
    FolderMoves moves(harness.place);

    AppModel& model = harness.start();
    harness.settle();
    EXPECT_EQ(opens.taken(), (std::map<std::string, int>{})) << "nothing in the place read";
    EXPECT_EQ(moves.taken(), std::vector<std::string>{}) << "nothing in the place moved";
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(filesIn(harness.place, staging), before);
    EXPECT_TRUE(model.ledger().all().empty());
    EXPECT_TRUE(model.ledger().outcomes().empty()) << "History took what became of it";
    EXPECT_TRUE(model.absentDeliveries.get().empty());
    ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
    EXPECT_TRUE(harness.recordsOf(later.id).empty());
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::report("the delivery of the run printed 2026-03-14 09.20.11Z into '" +
                                      harness.place.string() + "' was interrupted while it copied into its temporary '" +
                                      staging.string() + "', before anything in the place changed: the temporary is "
                                                         "removed, and '" + harness.place.string() + "' is left as it was"));
}

// Forgetting the record of a Replace that could be neither finished nor taken back leaves the
// place as that Replace left it (here without the earlier delivery's document): History's earlier
// delivery there says so from the Forget on, and after the next start too, instead of "Tessaly
// keeps its record" and then, once started again, the earlier run delivered there.
TEST(StartRecovery, HistorySaysARecordWasForgottenAndNeverShowsTheDeliveryThereAsDelivered) {
    struct Case {
        const char* name;
        bool restarted;
    };
    const Case cases[] = {{"once forgotten", false}, {"after the next start", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceInterrupted given;
        auto& [harness, earlier, later, staging] = given;
        for (const auto& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_regular_file()) fs::remove(entry.path());
        fs::remove(harness.place / "delivery.kelo");
        harness.start();
        ASSERT_EQ(harness.recordsOf(earlier.id).size(), 1u);
        const std::string earlierId = harness.recordsOf(earlier.id).front().id;
        ASSERT_EQ(harness.model->absentDeliveries.get(),
                  (std::vector<AppModel::Absent>{{earlierId, harness.place.string(), true}}));

        harness.model->forgetDelivery(harness.place.string());
        harness.settle();
        ASSERT_TRUE(harness.model->ledger().all().empty());
        if (c.restarted) {
            harness.start();
            harness.settle();
        }
        EXPECT_EQ(harness.model->absentDeliveries.get(),
                  (std::vector<AppModel::Absent>{{earlierId, harness.place.string(), false, false, true}}));
        EXPECT_EQ(harness.recordsOf(earlier.id).size(), 1u);
        EXPECT_TRUE(harness.recordsOf(later.id).empty());
    }
}

// One delivery is one History line: a Replace of a run killed while the app ran, then that run
// delivered there again, whose taking finished the Replace first, and the app started again. The
// start found what the taking kept for History and recorded the Replace a second time, "Tessaly
// stopped before History kept it", though History's line of the second delivery had said so. A
// delivery of another run there is another delivery, and replaced it.
TEST(StartRecovery, ADeliveryWhoseTakingFinishedAnInterruptedOneOfItsRunIsOneHistoryLine) {
    struct Case {
        const char* name;
        bool sameRun;
        std::size_t laterRecords;
    };
    const Case cases[] = {{"the same run delivered again", true, 1}, {"another run delivered there", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceInterrupted given; // while the app runs, as the road's Replace there may be
        auto& [harness, earlier, later, staging] = given;
        AppModel& model = *harness.model;
        model.deliver(c.sameRun ? later : earlier, {}, DeliveryEngine::Clash::replace);
        harness.settle();
        ASSERT_TRUE(model.ledger().all().empty());
        ASSERT_EQ(harness.recordsOf(later.id).size(), c.sameRun ? 1u : 0u);

        harness.start();
        harness.settle();
        EXPECT_EQ(harness.recordsOf(later.id).size(), c.laterRecords);
        EXPECT_TRUE(harness.model->ledger().outcomes().empty());
        harness.start();
        harness.settle();
        EXPECT_EQ(harness.recordsOf(later.id).size(), c.laterRecords) << "and once only";
    }
}

} // namespace StartRecoveryTests
