/*
 * Exercises the model from its start to its end: what it loads from the store and the settings,
 * which work it leaves to the worker, what it says in toasts, and what the next launch finds
 * again. A ModelHarness supplies a scratch store, settings and two hand-driven queues, main and
 * worker, so a test can stop between the moment work is queued, done and taken over. Tests change
 * harness fields, settings and store files before make(), since the start reads them. settle()
 * then lets the queued work finish.
 */
#include "Tessaly/model/AppModel.hpp"

#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/testing/TestSupport.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <optional>
#include <string>
#include <gtest/gtest.h>

namespace {

using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;
using Face = AppModel::Face;

// Creates the parent folders first, so a test can fill a store that no model has opened yet.
// Binary mode keeps the bytes as given, which the byte-for-byte comparisons below rely on. The
// stream is a temporary, so the file is closed when the statement ends.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The values are read straight after make(), without settle(), so they are what a window would
// show before the start-up connect has run.
TEST(AppModelStart, AnEmptyStoreGivesTheSeededSheetTheShippedSetsAndOneFolderDestination) {
    ModelHarness harness;
    AppModel& model = harness.make();

    EXPECT_EQ(model.face.get(), Face::session);
    EXPECT_EQ(model.specSheet.get(), TessalyCore::Shipped::starterSpecSheet("you"));
    EXPECT_EQ(model.recipes.get(), TessalyCore::Shipped::recipes());
    EXPECT_EQ(model.printLists.get(), TessalyCore::Shipped::printLists());
    EXPECT_EQ(model.selectedRecipe.get(), TessalyCore::Shipped::recipes().front().name);
    EXPECT_EQ(model.selectedList.get(), TessalyCore::Shipped::printLists().front().name);
    EXPECT_TRUE(model.runs.get().empty());
    EXPECT_EQ(model.ptsl.get(), AppModel::PTSLState{});
    EXPECT_FALSE(model.project.get());
    EXPECT_FALSE(model.toast.get());
    ASSERT_EQ(model.destinations.get().size(), 1u);
    EXPECT_EQ(model.destinations.get().front(),
              TessalyCore::DeliveryDestination::folder((harness.home / "Music" / "Tessaly").string(),
                                                       "{client}/{artist}/{title}/{date}"));
    EXPECT_TRUE(fs::is_directory(harness.storeRoot));
    EXPECT_FALSE(fs::exists(harness.storeRoot / "spec-sheet.kelo")) << "nothing is written at start";
}

TEST(AppModelStart, ALocalSheetWithoutRowTablesIsTakenAsItIsAndStoredRunsComeNewestFirst) {
    ModelHarness harness;
    writeText(harness.storeRoot / "spec-sheet.kelo", "---\ntitle: Mine\n---\n# Mine\n\nno tables here\n");
    TessalyCore::PrintRun older, newer;
    older.id = "A";
    older.startedAt = "2026-01-01T10:00:00Z";
    older.finishedAt = older.startedAt;
    newer.id = "B";
    newer.startedAt = "2026-02-01T10:00:00Z";
    newer.finishedAt = newer.startedAt;
    // The older run is saved first and has the smaller id, so the expected order B, A can come
    // neither from the order of saving nor from ascending names.
    TessalyCore::LocalStore(harness.storeRoot).saveRun(older);
    TessalyCore::LocalStore(harness.storeRoot).saveRun(newer);
    // A run file that does not parse is left out of the list without costing the other two: the
    // size expected below is 2.
    writeText(harness.storeRoot / "runs" / "broken.json", "{");

    AppModel& model = harness.make();
    EXPECT_TRUE(model.specSheet.get().rows.empty());
    ASSERT_EQ(model.runs.get().size(), 2u);
    EXPECT_EQ(model.runs.get()[0].id, "B");
    EXPECT_EQ(model.runs.get()[1].id, "A");
}

/// Counts the times the file named `name` in `folder` is opened, as the kernel reports them.
class OpenCounter {
public:
    OpenCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
        // Non-blocking mode lets opens() stop when no event is waiting; a blocking descriptor
        // would hang the test there.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch is set on the folder, so the events carry the names of the files in it. The
        // folder must therefore exist before the counter is made.
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("no inotify watch on " + folder.string());
    }
    ~OpenCounter() { ::close(fd_); }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    /// The opens reported since the last call, added to those before.
    std::size_t opens() {
        // The bytes are read in place as inotify_event records, hence the alignment. The buffer
        // must hold at least one record with the longest name, 16 + 255 + 1 = 272 bytes, or the
        // read fails; 4096 leaves room for several.
        alignas(inotify_event) char buffer[4096];
        // One read may return several records, and more may still wait after it. The outer loop
        // goes on until a read gives nothing, which on this descriptor means that the queue is
        // drained.
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event about the folder itself has len 0 and no name behind it, so len is
                // checked before name is touched.
                if ((event->mask & IN_OPEN) && event->len > 0 && name_ == event->name) ++opens_;
                // Records vary in size: a fixed header, then len bytes of zero-padded name. For
                // "spec-sheet.kelo", 15 characters and a zero, len is 16 and the step is 16 + 16 =
                // 32 bytes.
                at += sizeof(inotify_event) + event->len;
            }
        return opens_;
    }

private:
    std::string name_;
    int fd_ = -1;
    // Running total over the life of the counter; opens() adds to it and does not reset it.
    std::size_t opens_ = 0;
};

// The local Spec Sheet may be large: the start opens it once, on the worker, while the model
// answers the window, and what needs the sheet waits for it rather than acting on none. A sheet
// that does not read whole gets its copy from the bytes that one read took.
TEST(AppModelStart, TheSpecSheetIsReadOnceOffTheMainThreadAndWhatNeedsItWaits) {
    const std::string rows = TessalyCore::Shipped::starterSpecSheet("you").render(TessalyModelTest::fixedNow());
    struct Case {
        const char* name;
        std::string sheet;
        std::optional<std::string> said; ///< the start's line about it
    };
    const Case cases[] = {
        {"a sheet that reads", rows, std::nullopt},
        {"a sheet without rows", "---\ntitle: Mine\n---\n# Mine\n\nno tables here\n",
         "spec-sheet.kelo holds no Spec Sheet rows: every print fails its check until the sheet has rows; its "
         "bytes are kept in spec-sheet.kelo.unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        writeText(harness.storeRoot / "spec-sheet.kelo", c.sheet);
        writeText(harness.storeRoot / "spec-sheet.pending", "[\"spotify\"]");
        // Made after the two files are written, so that the opens of the setup are not counted.
        OpenCounter sheetOpens(harness.storeRoot, "spec-sheet.kelo");
        // The worker holds the read until the test runs it on a thread of its own.
        harness.model = AppModel::make(harness.seams());
        AppModel& model = *harness.model;
        harness.main->runAll();
        TessalyCore::SpecRow edited;
        edited.id = "mine";
        edited.target = "Mine";
        // A save and a print are both asked for while the sheet is still unread. The checks that
        // follow show that neither has acted: no rows, no toast, and the file's bytes unchanged.
        model.saveSpecRow(edited);
        model.startPrint();
        harness.main->runAll();
        EXPECT_FALSE(model.isSpecSheetRead.get());
        EXPECT_EQ(sheetOpens.opens(), 0u) << "nothing read the sheet on the main thread";
        EXPECT_TRUE(model.specSheet.get().rows.empty());
        EXPECT_EQ(model.toast.get(), std::nullopt) << "the print waits for the sheet";
        EXPECT_EQ(TessalyCoreTest::readBytes(harness.storeRoot / "spec-sheet.kelo"), c.sheet) << "the save waits";

        const std::thread::id mainThread = std::this_thread::get_id();
        std::thread::id readOn;
        // A real second thread gives the read a thread id that can differ from the main one. The
        // join comes before readOn is looked at, so the two threads do not touch it at the same
        // time.
        std::thread([&] {
            readOn = std::this_thread::get_id();
            // Inside the lambda a failed ASSERT leaves only the lambda; the test itself goes on
            // after the join.
            ASSERT_TRUE(harness.worker.runOne());
        }).join();
        EXPECT_NE(readOn, mainThread);
        EXPECT_EQ(sheetOpens.opens(), 1u);
        EXPECT_FALSE(model.isSpecSheetRead.get()) << "taken on the main thread only";

        std::vector<std::string> said;
        // The toast holds one value at a time, so reading it at the end would show just the last
        // text. The observer collects the texts in the order they appear, leaving out empty
        // values.
        const auto toasts = model.toast.observe([&](const std::optional<AppModel::Toast>& toast) {
            if (toast) said.push_back(toast->text);
        });
        harness.main->runAll();
        EXPECT_TRUE(model.isSpecSheetRead.get());
        // The expected row count comes from parsing the same text: the sheet without rows gives 0
        // + 1 = 1, the row being the one whose save had waited.
        const TessalyCore::SpecSheet read = TessalyCore::SpecSheet::parse(c.sheet);
        ASSERT_EQ(model.specSheet.get().rows.size(), read.rows.size() + 1);
        EXPECT_EQ(model.specSheet.get().rows.back(), edited) << "the save waited and came after the read";
        // The file held ["spotify"] before the start. The save adds its own id without losing that
        // one, and the comparison also fixes the order, as JSON arrays are equal only element by
        // element.
        EXPECT_EQ(nlohmann::json::parse(TessalyCoreTest::readBytes(harness.storeRoot / "spec-sheet.pending")),
                  nlohmann::json({"mine", "spotify"}))
            << "the pending row read stays pending";
        // The start's words about the sheet come with it, before those of the print that waited.
        std::vector<std::string> expected{"not connected to Pro Tools"};
        // Only the sheet without rows brings a start-up message, and it must come before the
        // message of the waiting print.
        if (c.said)
            expected.insert(expected.begin(),
                            "Some files in " + harness.storeRoot.string() + " could not be read:\n\u2022 " + *c.said);
        EXPECT_EQ(said, expected);
        if (c.said) {
            EXPECT_EQ(TessalyCoreTest::readBytes(harness.storeRoot / "spec-sheet.kelo.unreadable"), c.sheet);
        }
        EXPECT_EQ(sheetOpens.opens(), 1u) << "the copy is made from the bytes read";
    }
}

TEST(AppModelStart, TheDefaultStemsFolderIsPlannedQuietlyWhenItHoldsStems) {
    struct Case {
        const char* name;
        bool stems, there;
        bool planned;
    };
    const Case cases[] = {
        {"a folder of stems", true, true, true},
        {"a folder without stems", false, true, false},
        {"no such folder", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        const fs::path folder = harness.scratch.path() / "Song";
        // writeBandStems makes the folder itself, so "there" is consulted only when there are no
        // stems; with both false the folder stays missing.
        if (c.stems) TessalyModelTest::writeBandStems(folder);
        else if (c.there) writeText(folder / "notes.txt", "no audio");
        harness.settings->setText("defaultStemsFolder", folder.string());
        // What start-up says stays: the folder is a start, not a scan the engineer asked for.
        writeText(harness.storeRoot / "runs" / "broken.json", "{");
        AppModel& model = harness.make();
        // The broken run file guarantees a start-up toast. It is noted before the scan has been
        // settled and compared afterwards, so a scan that replaced it with words of its own, or
        // cleared it, would fail the test.
        const auto said = model.toast.get();
        ASSERT_TRUE(said);
        harness.settle();
        EXPECT_EQ(model.toast.get(), said);
        EXPECT_EQ(model.plan.get().has_value(), c.planned);
        EXPECT_EQ(model.inventory.get().has_value(), c.planned);
        if (c.planned) {
            // Three is the number of stems writeBandStems puts in a folder.
            EXPECT_EQ(model.inventory.get()->files.size(), 3u);
            // The plan has to equal one made from the scanned inventory and the first shipped
            // recipe, which is the recipe selected at start.
            EXPECT_EQ(*model.plan.get(), TessalyCore::SessionPlan::make(*model.inventory.get(),
                                                                        TessalyCore::Shipped::recipes().front()));
        }
    }
}

TEST(AppModelStart, AScanAskedForAtStartOutweighsTheDefaultStemsFolder) {
    ModelHarness harness;
    const fs::path chosen = harness.scratch.path() / "Chosen", kept = harness.scratch.path() / "Kept";
    TessalyModelTest::writeBandStems(chosen);
    TessalyModelTest::writeBandStems(kept);
    // With one stem removed the folders can be told apart by count: 2 files for the chosen one, 3
    // for the default.
    fs::remove(chosen / "Kick.wav");
    harness.settings->setText("defaultStemsFolder", kept.string());
    AppModel& model = harness.make();
    // Asked for before the harness has settled the start-up work, so the default folder's scan and
    // this one compete; the engineer's choice must win.
    model.scanStems(chosen);
    harness.settle();
    ASSERT_TRUE(model.inventory.get());
    EXPECT_EQ(model.inventory.get()->files.size(), 2u) << "the chosen folder's stems";

    // The default folder's scan done before the chosen one starts: its result still gives way.
    ModelHarness later;
    later.settings->setText("defaultStemsFolder", kept.string());
    AppModel& second = later.make();
    ASSERT_TRUE(later.worker.runOne()); // the default folder's scan, its result not yet taken
    second.scanStems(chosen);
    later.settle();
    ASSERT_TRUE(second.inventory.get());
    EXPECT_EQ(second.inventory.get()->files.size(), 2u);
}

// The setting changes what defaultDeliveryRoot() answers, but the first destination keeps the
// folder below home: the two are separate values.
TEST(AppModelStart, TheDefaultDestinationIgnoresTheDeliveryRootSetting) {
    ModelHarness harness;
    harness.settings->setText("defaultDeliveryRoot", "/elsewhere");
    AppModel& model = harness.make();
    EXPECT_EQ(model.defaultDeliveryRoot(), "/elsewhere");
    EXPECT_EQ(model.destinations.get().front().root, (harness.home / "Music" / "Tessaly").string());
}

TEST(AppModelSettings, TheDeliveryRootIsStoredWholeAndTheProjectsOutputFollowsIt) {
    struct Case {
        const char* name;
        std::string typed;
        std::string stored; ///< below the home folder unless it starts with "/"
    };
    // Typed text is tidied before it is kept: "./a/../Deliveries/" loses the dot, the "a/.." pair
    // and the last slash and becomes "Deliveries". A leading "~/" is dropped too, since what does
    // not start with "/" counts from the home folder.
    const Case cases[] = {
        {"absolute", "/srv/out", "/srv/out"},
        {"relative", "Deliveries", "Deliveries"},
        {"relative with dots", "./a/../Deliveries/", "Deliveries"},
        {"the home folder", "~", ""},
        {"below the home folder", "~/Out", "Out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        AppModel& model = harness.make();
        // Joining the home path with an empty text leaves a trailing slash, and normalising keeps
        // it. The "~" case is therefore compared with the bare home path below instead of with
        // this value.
        const std::string expected =
            c.stored.starts_with("/") ? c.stored : (harness.home / c.stored).lexically_normal().string();
        const std::string home = harness.home.string();
        EXPECT_EQ(model.setDefaultDeliveryRoot(c.typed), c.stored.empty() ? home : expected);
        EXPECT_EQ(model.defaultDeliveryRoot(), c.stored.empty() ? home : expected);
        EXPECT_EQ(model.deliveryRoot.get(), model.defaultDeliveryRoot());
    }

    ModelHarness harness;
    AppModel& model = harness.make();
    // An empty text is answered with an empty text, and the root falls back to the folder below
    // home.
    EXPECT_EQ(model.setDefaultDeliveryRoot(""), "");
    EXPECT_EQ(model.defaultDeliveryRoot(), (harness.home / "Music" / "Tessaly").string()) << "nothing stored";
    // The output the old root gave follows the new root; a folder the engineer chose stays.
    model.project = AppModel::Project{.title = "Night Drive",
                                      .outputFolder = harness.home / "Music" / "Tessaly" / "Night Drive"};
    // The project folder was the old root plus the title, so it moves as a whole:
    // "Music/Tessaly/Night Drive" below home becomes "/srv/out/Night Drive". "/chosen" does not
    // lie below the old root and is left alone.
    model.setDefaultDeliveryRoot("/srv/out");
    EXPECT_EQ(model.project.get()->outputFolder, fs::path("/srv/out/Night Drive"));
    model.project = AppModel::Project{.title = "Night Drive", .outputFolder = "/chosen"};
    model.setDefaultDeliveryRoot("/srv/elsewhere");
    EXPECT_EQ(model.project.get()->outputFolder, fs::path("/chosen"));
}

TEST(AppModelStart, TheDestinationsOfTheLastLaunchAreThereAgain) {
    using TessalyCore::DeliveryDestination;
    const std::vector<DeliveryDestination> set{DeliveryDestination::folder("/mnt/clients", "{client}/{date}"),
                                               DeliveryDestination::zip("/mnt/zips"), DeliveryDestination::cloud()};
    ModelHarness harness;
    harness.make().destinations = set;
    harness.settle();

    ModelHarness again;
    // The second harness has settings and a scratch folder of its own and shares just the store,
    // so the list can only come back through the files there.
    again.storeRoot = harness.storeRoot;
    EXPECT_EQ(again.make().destinations.get(), set);

    // A list emptied by the engineer stays empty, and says nothing; a file that does not read
    // gives no destination in place of the engineer's, and says so.
    again.model->destinations = std::vector<DeliveryDestination>{};
    ModelHarness third;
    third.storeRoot = harness.storeRoot;
    EXPECT_TRUE(third.make().destinations.get().empty());
    EXPECT_EQ(third.model->destinationsUnreadable.get(), std::nullopt);
    // The JSON breaks off in the middle of an object, so it cannot be parsed. The list is empty as
    // in the case before, and only destinationsUnreadable tells the two apart.
    writeText(harness.storeRoot / "destinations.json", R"([{"folder":)");
    ModelHarness fourth;
    fourth.storeRoot = harness.storeRoot;
    EXPECT_TRUE(fourth.make().destinations.get().empty());
    EXPECT_TRUE(fourth.model->destinationsUnreadable.get().has_value());
}

// make() merely queues the connect: no client exists and no endpoint has been asked for until
// settle(). The failed attempt still leaves a client behind, so having a client does not mean
// being connected.
TEST(AppModelStart, TheStartUpTaskConnectsTheDAWOnlyOnceTheMainThreadRuns) {
    ModelHarness harness;
    AppModel& model = harness.make();
    EXPECT_FALSE(model.client());
    EXPECT_TRUE(harness.endpoints.empty());
    harness.settle();
    ASSERT_TRUE(model.client());
    ASSERT_EQ(harness.endpoints.size(), 1u);
    EXPECT_EQ(harness.endpoints[0], PTSLKit::PTSLEndpoint::defaultEndpoint());
    EXPECT_FALSE(model.ptsl.get().isConnected);
    EXPECT_EQ(model.ptsl.get().error, "nothing listens");
    EXPECT_FALSE(model.project.get());
}

// Each face has to come back from its own text. "Print" and the empty text give nullopt, as
// neither case folding nor a default face is applied.
TEST(AppModelFace, TextsAreExactAndCaseSensitive) {
    for (const Face face : AppModel::allFaces)
        EXPECT_EQ(AppModel::faceFromText(AppModel::faceText(face)), face);
    EXPECT_EQ(AppModel::faceText(Face::print), "print");
    EXPECT_EQ(AppModel::faceFromText("Print"), std::nullopt);
    EXPECT_EQ(AppModel::faceFromText(""), std::nullopt);
    EXPECT_EQ(AppModel::allFaces, (std::array{Face::session, Face::print, Face::deliver}));
}

TEST(AppModelSettings, DefaultsUntilSetThenTheStoredValue) {
    ModelHarness harness;
    AppModel& model = harness.make();
    EXPECT_EQ(model.defaultStemsFolder(), "");
    EXPECT_EQ(model.defaultDeliveryRoot(), (harness.home / "Music" / "Tessaly").string());
    EXPECT_EQ(model.paletteHotkey(), "\u2325Space");
    EXPECT_TRUE(model.showDockIcon());
    EXPECT_EQ(model.engineerName(), "");

    // After the setters the values are read from the settings object under their keys. Those keys
    // are what the next launch looks up, so renaming one loses what was stored under it.
    model.setDefaultStemsFolder("/stems");
    model.setDefaultDeliveryRoot("/out");
    model.setPaletteHotkey("\u2303Space");
    model.setShowDockIcon(false);
    model.setEngineerName("Ada");
    EXPECT_EQ(harness.settings->text("defaultStemsFolder"), "/stems");
    EXPECT_EQ(harness.settings->text("defaultDeliveryRoot"), "/out");
    EXPECT_EQ(harness.settings->text("paletteHotkey"), "\u2303Space");
    EXPECT_EQ(harness.settings->flag("showDockIcon"), false);
    EXPECT_EQ(harness.settings->text("engineerName"), "Ada");
    EXPECT_EQ(model.defaultDeliveryRoot(), "/out");
    EXPECT_FALSE(model.showDockIcon());
}

TEST(AppModelSettings, TheSelectedPrintListIsKeptFromOneLaunchToTheNext) {
    const auto& shipped = TessalyCore::Shipped::printLists();
    ASSERT_GE(shipped.size(), 2u);
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string selected;
    };
    // A stored name is kept even when no loaded list bears it, because the list may arrive later.
    // Only a missing or empty name gives way to the first shipped list.
    const Case cases[] = {
        {"nothing stored", std::nullopt, shipped.front().name},
        {"a shipped list", shipped.back().name, shipped.back().name},
        {"a list only the workspace holds, not loaded yet", "Vinyl cut", "Vinyl cut"},
        {"an empty name", "", shipped.front().name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        if (c.stored) harness.settings->setText("selectedPrintList", *c.stored);
        EXPECT_EQ(harness.make().selectedList.get(), c.selected);
    }

    // Chosen in one launch, chosen in the next.
    ModelHarness harness;
    harness.make().selectedList = shipped.back().name;
    // Checked before settle(): the choice is written with the assignment itself, not by queued
    // work.
    EXPECT_EQ(harness.settings->text("selectedPrintList"), shipped.back().name);
    harness.settle();
    // The first model is gone before the second is made; the settings belong to the harness and
    // outlive both.
    harness.model.reset();
    EXPECT_EQ(harness.make().selectedList.get(), shipped.back().name);
}

// A value keeps the kind it was set with. Reading it as the other kind gives nullopt and no
// conversion: the text "yes" is not taken for true.
TEST(AppModelSettings, AValueOfTheOtherKindReadsAsUnset) {
    TessalyModel::MemorySettings settings;
    settings.setFlag("engineerName", true);
    settings.setText("showDockIcon", "yes");
    EXPECT_EQ(settings.text("engineerName"), std::nullopt);
    EXPECT_EQ(settings.flag("showDockIcon"), std::nullopt);
}

TEST(AppModelLifetime, WorkThatComesBackAfterTheModelWentIsDropped) {
    ModelHarness harness;
    harness.make();
    harness.main->runAll(); // the start-up connect hands its requests to the worker
    ASSERT_EQ(harness.worker.pending(), 1u);
    // A weak pointer observes without owning. If queued work held a shared pointer, the model
    // would survive the reset and the check below would fail.
    const std::weak_ptr<AppModel> weak = harness.model;
    harness.model.reset();
    EXPECT_TRUE(weak.expired()) << "pending work must not keep the model alive";
    harness.settle(); // the connect's answer finds no model and is dropped
    // Still the one endpoint from the first connect: the late answer starts no further attempt.
    EXPECT_EQ(harness.endpoints.size(), 1u);
}

} // namespace
