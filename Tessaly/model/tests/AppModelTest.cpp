#include "Tessaly/model/AppModel.hpp"

#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/recipes/Shipped.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <gtest/gtest.h>

namespace {

using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;
using Face = AppModel::Face;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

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
    TessalyCore::LocalStore(harness.storeRoot).saveRun(older);
    TessalyCore::LocalStore(harness.storeRoot).saveRun(newer);
    writeText(harness.storeRoot / "runs" / "broken.json", "{");

    AppModel& model = harness.make();
    EXPECT_TRUE(model.specSheet.get().rows.empty());
    ASSERT_EQ(model.runs.get().size(), 2u);
    EXPECT_EQ(model.runs.get()[0].id, "B");
    EXPECT_EQ(model.runs.get()[1].id, "A");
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
        if (c.stems) TessalyModelTest::writeBandStems(folder);
        else if (c.there) writeText(folder / "notes.txt", "no audio");
        harness.settings->setText("defaultStemsFolder", folder.string());
        // What start-up says stays: the folder is a start, not a scan the engineer asked for.
        writeText(harness.storeRoot / "runs" / "broken.json", "{");
        AppModel& model = harness.make();
        const auto said = model.toast.get();
        ASSERT_TRUE(said);
        harness.settle();
        EXPECT_EQ(model.toast.get(), said);
        EXPECT_EQ(model.plan.get().has_value(), c.planned);
        EXPECT_EQ(model.inventory.get().has_value(), c.planned);
        if (c.planned) {
            EXPECT_EQ(model.inventory.get()->files.size(), 3u);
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
    fs::remove(chosen / "Kick.wav");
    harness.settings->setText("defaultStemsFolder", kept.string());
    AppModel& model = harness.make();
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
        const std::string expected =
            c.stored.starts_with("/") ? c.stored : (harness.home / c.stored).lexically_normal().string();
        const std::string home = harness.home.string();
        EXPECT_EQ(model.setDefaultDeliveryRoot(c.typed), c.stored.empty() ? home : expected);
        EXPECT_EQ(model.defaultDeliveryRoot(), c.stored.empty() ? home : expected);
        EXPECT_EQ(model.deliveryRoot.get(), model.defaultDeliveryRoot());
    }

    ModelHarness harness;
    AppModel& model = harness.make();
    EXPECT_EQ(model.setDefaultDeliveryRoot(""), "");
    EXPECT_EQ(model.defaultDeliveryRoot(), (harness.home / "Music" / "Tessaly").string()) << "nothing stored";
    // The output the old root gave follows the new root; a folder the engineer chose stays.
    model.project = AppModel::Project{.title = "Night Drive",
                                      .outputFolder = harness.home / "Music" / "Tessaly" / "Night Drive"};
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
    again.storeRoot = harness.storeRoot;
    EXPECT_EQ(again.make().destinations.get(), set);

    // A list emptied by the engineer stays empty, and says nothing; a file that does not read
    // gives no destination in place of the engineer's, and says so.
    again.model->destinations = std::vector<DeliveryDestination>{};
    ModelHarness third;
    third.storeRoot = harness.storeRoot;
    EXPECT_TRUE(third.make().destinations.get().empty());
    EXPECT_EQ(third.model->destinationsUnreadable.get(), std::nullopt);
    writeText(harness.storeRoot / "destinations.json", R"([{"folder":)");
    ModelHarness fourth;
    fourth.storeRoot = harness.storeRoot;
    EXPECT_TRUE(fourth.make().destinations.get().empty());
    EXPECT_TRUE(fourth.model->destinationsUnreadable.get().has_value());
}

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
    EXPECT_EQ(harness.settings->text("selectedPrintList"), shipped.back().name);
    harness.settle();
    harness.model.reset();
    EXPECT_EQ(harness.make().selectedList.get(), shipped.back().name);
}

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
    const std::weak_ptr<AppModel> weak = harness.model;
    harness.model.reset();
    EXPECT_TRUE(weak.expired()) << "pending work must not keep the model alive";
    harness.settle(); // the connect's answer finds no model and is dropped
    EXPECT_EQ(harness.endpoints.size(), 1u);
}

} // namespace
