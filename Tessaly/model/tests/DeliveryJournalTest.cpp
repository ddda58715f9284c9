#include "Tessaly/model/DeliveryJournal.hpp"
#include "core/testing/InterruptedDelivery.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using TessalyCore::DeliveryDestination;
using TessalyCore::LocalStore;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;
using TessalyModel::DeliveryJournal;
namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

/// A model delivering to "<root>/<client>/<artist>/<title>": the place lies two levels below
/// the root, in the artist's folder, where the delivery builds.
struct JournalHarness : TessalyModelTest::ModelHarness {
    fs::path root = home / "Deliveries";
    fs::path folder = root / "Halvorne Records" / "Mira Vale";
    fs::path place = folder / "Night Drive";
    fs::path notes = storeRoot / "deliveries-under-way";

    JournalHarness() {
        make();
        model->project.set(AppModel::Project{"Night Drive", "Mira Vale", "Halvorne Records"});
        model->destinations.set({DeliveryDestination::folder(root.string(), "{client}/{artist}/{title}")});
    }
    std::vector<fs::path> noted() const { return DeliveryJournal(LocalStore(storeRoot)).read().folders; }
    /// A run whose one print, in the scratch folder, is proven by its receipt.
    PrintRun printed() const {
        const fs::path prints = scratch.path() / "prints";
        fs::create_directories(prints);
        PrintRun run = TessalyCoreTest::sampleRun();
        run.directory = prints.string();
        auto& receipt = run.receipts.front();
        receipt.path = (prints / receipt.file).string();
        Support::writeFileAtomically(receipt.path, "the master's bytes");
        receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        receipt.bytes = static_cast<std::int64_t>(fs::file_size(receipt.path));
        LocalStore(storeRoot).saveRun(run);
        return run;
    }
};

// A delivery killed before its record was saved leaves what it was building in the artist's
// folder below the root, where no record of History points. The next start finishes what the
// engineer's own record says was interrupted, clears the note, and leaves everything else in the
// folder as it is: a folder under one of our temporary names is evidence, never ours by its name.
TEST(DeliveryJournal, AStartFinishesWhatTheRecordHoldsAndLeavesTheFolderAsItIs) {
    struct Case {
        const char* name;
        /// What the kill left in the folder; the names it adds there.
        std::function<std::set<std::string>(JournalHarness& harness, const PrintRun& run)> leave;
        bool finished; ///< the delivery is whole at its place after the start
    };
    const Case cases[] = {
        {"a folder under a staging name, no record",
         [](JournalHarness& harness, const PrintRun&) {
             const std::string name = Support::TemporaryName::make("staging");
             const fs::path staging = harness.folder / name;
             fs::create_directories(staging);
             std::ofstream(staging / "Night Drive - Master.wav") << "the master's bytes";
             std::ofstream(staging / "delivery.kelo") << "the new delivery";
             return std::set<std::string>{name};
         },
         false},
        {"killed after staging, its record kept",
         [](JournalHarness& harness, const PrintRun& run) {
             TessalyCoreTest::leaveInterruptedDelivery(harness.model->ledger(), run, harness.root,
                                                       {"Halvorne Records", "Mira Vale", "Night Drive"});
             return std::set<std::string>{"Night Drive"};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHarness harness;
        const PrintRun run = harness.printed();
        harness.model->deliver(run); // the work never runs: the app is killed
        ASSERT_EQ(harness.noted(), std::vector<fs::path>{harness.folder});
        fs::create_directories(harness.folder / ".config.abcdef");
        std::ofstream(harness.folder / ".notes.backup") << "a person's notes";
        std::set<std::string> expected = c.leave(harness, run);

        harness.make();
        expected.insert({".config.abcdef", ".notes.backup"});
        EXPECT_EQ(namesIn(harness.folder), expected);
        EXPECT_EQ(TessalyCoreTest::readBytes(harness.folder / ".notes.backup"), "a person's notes");
        EXPECT_EQ(TessalyCore::DeliveryEngine::deliveredAt(run, harness.place.string()).has_value(), c.finished);
        if (c.finished) {
            EXPECT_EQ(namesIn(harness.place).count("delivery.kelo"), 1u);
        }
        EXPECT_TRUE(namesIn(harness.notes).empty()) << "the note is cleared";
    }
}

// A note is followed only into a folder Tessaly delivers to, and a delivery interrupted part-way
// is finished only where the engineer's record holds it: a note naming any other folder is told at
// start and kept, and what lies there, our names or not, stays as it is.
TEST(DeliveryJournal, AStartFollowsANoteOnlyWhereTessalyDeliversAndFinishesOnlyTheRecordedPlace) {
    JournalHarness harness;
    const PrintRun run = harness.printed();
    harness.model->deliver(run); // the work never runs: the app is killed
    TessalyCoreTest::leaveInterruptedDelivery(harness.model->ledger(), run, harness.root,
                                              {"Halvorne Records", "Mira Vale", "Night Drive"});
    // What the same delivery would leave where no record of the engineer's names it.
    const fs::path unrecorded = TessalyCoreTest::leaveInterruptedDelivery(
        TessalyCore::DeliveryLedger(harness.scratch.path() / "another-ledger"), run, harness.folder, {"Day Drive"});
    // A note no delivery of this app wrote, naming a folder of the engineer's.
    const fs::path documents = harness.home / "Documents";
    fs::create_directories(documents);
    const fs::path strangers = TessalyCoreTest::leaveInterruptedDelivery(
        TessalyCore::DeliveryLedger(harness.scratch.path() / "another-ledger"), run, documents, {"Taxes"});
    const fs::path staging = documents / Support::TemporaryName::make("staging");
    fs::create_directories(staging);
    const std::string stray = "deliveries-under-way/stray.json";
    std::ofstream(harness.storeRoot / stray)
        << nlohmann::json{{"folders", {documents.string()}}, {"places", {(documents / "Taxes").string()}}}.dump();

    harness.make();
    EXPECT_TRUE(TessalyCore::DeliveryEngine::deliveredAt(run, harness.place.string()));
    EXPECT_TRUE(fs::exists(unrecorded)) << "a place the record does not hold is not finished";
    EXPECT_FALSE(fs::exists(harness.folder / "Day Drive" / "delivery.kelo"));
    EXPECT_TRUE(fs::exists(strangers));
    EXPECT_FALSE(fs::exists(documents / "Taxes" / "delivery.kelo"));
    EXPECT_TRUE(fs::exists(staging));
    EXPECT_EQ(namesIn(harness.notes), std::set<std::string>{"stray.json"});
    EXPECT_EQ(harness.model->toast.get(),
              AppModel::Toast::failure("Some files in " + harness.storeRoot.string() + " could not be read:\n\u2022 " +
                                       stray + " names " + documents.string() +
                                       " as a folder a delivery was building in, but Tessaly never delivered there: "
                                       "it is not swept, and the note is kept as it is\nfinished the delivery of the run "
                                       "printed 2026-03-14 09.20.11Z into '" + harness.place.string() +
                                       "', which was interrupted\nTessaly stopped before it recorded the delivery "
                                       "of Night Drive to " + harness.place.string() + "; History now shows it"));
}

// What a note may name, judged against the destinations' roots and the places deliveries were
// recorded at; a note of an older version, without places, has its folder swept and puts
// nothing back.
TEST(DeliveryJournal, ANoteIsFollowedOnlyIntoFoldersTessalyDeliversTo) {
    const fs::path root = "/music/Deliveries", recorded = "/clients/Halvorne/Mira Vale";
    const std::vector<DeliveryDestination> destinations{DeliveryDestination::folder(root.string(), "{artist}/{title}"),
                                                        DeliveryDestination::zip("/music/Zips")};
    TessalyCore::DeliveryRecord record;
    record.paths = {(recorded / "Night Drive" / "delivery.kelo").string()};
    struct Case {
        const char* name;
        fs::path folder;
        std::vector<fs::path> places;
        bool followed;
        std::vector<fs::path> returnable;
    };
    const Case cases[] = {
        {"below a folder destination's root", root / "Mira Vale", {root / "Mira Vale" / "Night Drive"}, true,
         {root / "Mira Vale" / "Night Drive"}},
        {"a zip destination's root", "/music/Zips", {}, true, {}},
        {"the folder of a recorded place", recorded, {recorded / "Night Drive", recorded / "Night Drive 22.05"}, true,
         {recorded / "Night Drive", recorded / "Night Drive 22.05"}},
        {"an older note without places", root / "Mira Vale", {}, true, {}},
        {"a place outside the note's folder", root / "Mira Vale", {"/home/engineer/Night Drive"}, true, {}},
        {"climbing out of a root", root / ".." / "Documents", {root / ".." / "Documents" / "Taxes"}, false, {}},
        {"a root's neighbour of a like name", "/music/Deliveries Old", {"/music/Deliveries Old/X"}, false, {}},
        {"the engineer's home", "/home/engineer", {"/home/engineer/Documents"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryJournal::Notes notes;
        notes.noted.push_back({"deliveries-under-way/d1.json", {c.folder}, c.places});
        const auto followed = DeliveryJournal::follow(notes, destinations, {record});
        EXPECT_EQ(followed.folders, c.followed ? std::vector<fs::path>{c.folder} : std::vector<fs::path>{});
        EXPECT_EQ(followed.files, c.followed ? std::vector<std::string>{"deliveries-under-way/d1.json"}
                                             : std::vector<std::string>{});
        EXPECT_EQ(followed.lines.size(), c.followed ? 0u : 1u);
        // Only the places a followed note recorded where it may are finished at start.
        std::vector<fs::path> expected;
        for (const fs::path& place : c.returnable)
            expected.push_back(place.lexically_normal());
        EXPECT_EQ(followed.places, expected);
    }
}

// The note lives while the delivery is under way: one that ends clears it, one that failed keeps
// it for the next start, which sweeps and clears it.
TEST(DeliveryJournal, ADeliveryIsNotedUntilItEndsAndAFailedOneUntilTheNextStart) {
    JournalHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    model.deliver(run);
    EXPECT_EQ(harness.noted(), std::vector<fs::path>{harness.folder});
    harness.settle();
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report("delivered 2 item(s)"));
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.place / run.receipts.front().file), "the master's bytes");
    EXPECT_TRUE(namesIn(harness.notes).empty());

    std::ofstream(run.receipts.front().path, std::ios::app) << "changed";
    model.deliver(run);
    harness.settle();
    ASSERT_TRUE(model.toast.get());
    EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::failure);
    EXPECT_EQ(harness.noted(), std::vector<fs::path>{harness.folder});

    harness.make();
    EXPECT_TRUE(namesIn(harness.notes).empty());
}

// Without its note a delivery could leave a whole hidden delivery in a client's folder that no
// start would find: it is refused before anything is written.
TEST(DeliveryJournal, ADeliveryWhoseNoteCannotBeWrittenDeliversNothing) {
    JournalHarness harness;
    AppModel& model = *harness.model;
    std::ofstream(harness.notes) << "a file where the notes' folder goes";
    model.deliver(harness.printed());
    EXPECT_EQ(harness.worker.pending(), 0u);
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::failure("nothing delivered: could not save where the delivery builds in " +
                                       harness.notes.string() +
                                       ": cannot create the folder 'deliveries-under-way': Not a directory"));
    harness.settle();
    EXPECT_FALSE(fs::exists(harness.root));
}

} // namespace
