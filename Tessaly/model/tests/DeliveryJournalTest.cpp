#include "Tessaly/model/DeliveryJournal.hpp"
#include "core/testing/InterruptedDelivery.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/delivery/DeliveryDestination.hpp"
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
// folder below the root, where no record points; its note leads the next start there, which
// removes the staging folder, finishes the delivery a Replace had begun to place, and keeps what
// a person put there.
TEST(DeliveryJournal, AStartSweepsWhereADeliveryKilledBeforeItsRecordWasBuilding) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> leave; ///< what the kill left in the folder
        std::optional<std::string> atPlace;                ///< the delivery document back at its place
    };
    const Case cases[] = {
        {"killed while building",
         [](const fs::path& folder) {
             const fs::path staging = folder / Support::TemporaryName::make("staging");
             fs::create_directories(staging);
             std::ofstream(staging / "Night Drive - Master.wav") << "the master's bytes";
             std::ofstream(staging / "delivery.kelo") << "the new delivery";
         },
         std::nullopt},
        {"killed part-way through a Replace",
         [](const fs::path& folder) {
             TessalyCoreTest::leaveInterruptedDelivery(folder / "Night Drive", "A", "the new delivery");
         },
         "the new delivery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHarness harness;
        harness.model->deliver(harness.printed()); // the work never runs: the app is killed
        ASSERT_EQ(harness.noted(), std::vector<fs::path>{harness.folder});
        fs::create_directories(harness.folder / ".config.abcdef");
        std::ofstream(harness.folder / ".notes.backup") << "a person's notes";
        c.leave(harness.folder);

        harness.make();
        std::set<std::string> expected{".config.abcdef", ".notes.backup"};
        if (c.atPlace) {
            expected.insert("Night Drive");
            EXPECT_EQ(TessalyCoreTest::readBytes(harness.place / "delivery.kelo"), *c.atPlace);
        }
        EXPECT_EQ(namesIn(harness.folder), expected);
        EXPECT_EQ(TessalyCoreTest::readBytes(harness.folder / ".notes.backup"), "a person's notes");
        EXPECT_TRUE(namesIn(harness.notes).empty()) << "the note is cleared once swept";
    }
}

// A note is followed only into a folder Tessaly delivers to, and a delivery interrupted part-way
// is finished only at a place a note recorded: a note naming any other folder is told at start and
// kept, and what lies there, our names or not, stays as it is.
TEST(DeliveryJournal, AStartFollowsANoteOnlyWhereTessalyDeliversAndFinishesOnlyTheRecordedPlace) {
    JournalHarness harness;
    harness.model->deliver(harness.printed()); // the work never runs: the app is killed
    TessalyCoreTest::leaveInterruptedDelivery(harness.folder / "Night Drive", "A", "the delivery of Night Drive");
    const fs::path unrecorded =
        TessalyCoreTest::leaveInterruptedDelivery(harness.folder / "Day Drive", "A", "the delivery of Day Drive");
    // A note no delivery of this app wrote, naming a folder of the engineer's.
    const fs::path documents = harness.home / "Documents";
    fs::create_directories(documents);
    const fs::path strangers = TessalyCoreTest::leaveInterruptedDelivery(documents / "Taxes", "A", "taxes");
    const fs::path staging = documents / Support::TemporaryName::make("staging");
    fs::create_directories(staging);
    const std::string stray = "deliveries-under-way/stray.json";
    std::ofstream(harness.storeRoot / stray)
        << nlohmann::json{{"folders", {documents.string()}}, {"places", {(documents / "Taxes").string()}}}.dump();

    harness.make();
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.place / "delivery.kelo"), "the delivery of Night Drive");
    EXPECT_TRUE(fs::exists(unrecorded)) << "a place no note recorded is not finished";
    EXPECT_FALSE(fs::exists(harness.folder / "Day Drive" / "delivery.kelo"));
    EXPECT_TRUE(fs::exists(strangers));
    EXPECT_TRUE(fs::exists(staging));
    EXPECT_EQ(namesIn(harness.notes), std::set<std::string>{"stray.json"});
    EXPECT_EQ(harness.model->toast.get(),
              AppModel::Toast::failure("Some files in " + harness.storeRoot.string() + " could not be read:\n\u2022 " +
                                       stray + " names " + documents.string() +
                                       " as a folder a delivery was building in, but Tessaly never delivered there: "
                                       "it is not swept, and the note is kept as it is\nfinished the delivery of run A "
                                       "into '" + harness.place.string() + "', which was interrupted"));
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
