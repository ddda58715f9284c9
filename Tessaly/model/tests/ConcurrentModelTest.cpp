#include "Tessaly/model/AppComposition.hpp"

#include "Tessaly/model/MemorySettings.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ThreadMainExecutor.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "core/store/LocalStore.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <tuple>
#include <memory>
#include <stdexcept>

namespace {

using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyCoreTest::readBytes;
using TessalyModel::AppComposition;
using TessalyModel::AppModel;
using TessalyModelTest::ThreadMainExecutor;
namespace fs = std::filesystem;

/// Far beyond what any operation here takes under ThreadSanitizer on a loaded machine; a test
/// that passes never waits for it.
constexpr auto deadline = std::chrono::minutes(5);

/// The model as the program composes it (the in-memory back end, the store in a scratch folder,
/// the model's own worker threads, the network transport to the stand-in DAW) on a main thread
/// of its own. The test thread touches the model only through work it posts to that thread, and
/// waits for each operation's end as an event from it.
class ConcurrentModel : public ::testing::Test {
protected:
    using Finished = std::function<void()>;

    SupportTest::ScratchFolder scratch;
    fs::path stems = scratch.path() / "stems";
    fs::path store = scratch.path() / "store";
    TessalyModelTest::StandInDAW daw{scratch.path() / "daw"};
    std::shared_ptr<ThreadMainExecutor> main = std::make_shared<ThreadMainExecutor>();
    // The main thread's alone.
    std::shared_ptr<AppModel> model;
    std::vector<Support::Subscription> watches;

    void SetUp() override {
        TessalyModelTest::writeBandStems(stems);
        const std::map<std::string, std::string> values{{"TESSALY_BACKEND", "memory"},
                                                        {"TESSALY_STORE", store.string()},
                                                        {"TESSALY_PTSL", "fake"},
                                                        {"TESSALY_PTSL_PORT", std::to_string(daw.port())}};
        const auto settings = std::make_shared<TessalyModel::MemorySettings>();
        settings->setText("defaultDeliveryRoot", (scratch.path() / "prints").string());
        // The start-up connect to the DAW ends with its first word on the connection.
        await([&](Finished finished) {
            model = AppComposition::makeAppModel(main, settings, [values](std::string_view name) -> std::optional<std::string> {
                const auto found = values.find(std::string(name));
                if (found == values.end()) return std::nullopt;
                return found->second;
            });
            watches.push_back(model->ptsl.observe([finished](const AppModel::PTSLState&) { finished(); }));
        });
        ASSERT_TRUE(onMain([&] { return model->ptsl.get().isConnected; }))
            << onMain([&] { return model->ptsl.get().error.value_or(""); });
    }

    void TearDown() override {
        onMain([&] {
            watches.clear();
            model.reset();
        });
        main->stop();
        // Each piece of the workers' work holds the executor until it has posted its result.
        const std::weak_ptr<Support::MainExecutor> held = main;
        main.reset();
        EXPECT_TRUE(SupportTest::eventually([&] { return held.expired(); }, deadline)) << "a worker still runs";
    }

    /// What `read` returns, run on the main thread.
    template <class Read> auto onMain(Read read) -> decltype(read()) {
        using Result = decltype(read());
        const auto task = std::make_shared<std::packaged_task<Result()>>(std::move(read));
        auto result = task->get_future();
        main->post([task] { (*task)(); });
        if (result.wait_for(deadline) != std::future_status::ready)
            throw std::runtime_error("the main thread did not answer");
        return result.get();
    }

    /// Runs `start` on the main thread and waits until the callback it was handed is called (the
    /// first call counts), from whichever thread.
    void await(std::function<void(Finished)> start) {
        const auto ended = std::make_shared<std::promise<void>>();
        auto future = ended->get_future();
        Finished finished = [ended, once = std::make_shared<std::atomic<bool>>(false)] {
            if (!once->exchange(true)) ended->set_value();
        };
        main->post([start = std::move(start), finished] { start(finished); });
        if (future.wait_for(deadline) != std::future_status::ready)
            throw std::runtime_error("the operation did not end");
    }

    /// Calls `finished` when `flag` is next assigned false.
    static Support::Subscription whenCleared(Support::Published<bool>& flag, Finished finished) {
        return flag.observe([finished](const bool& value) {
            if (!value) finished();
        });
    }

    /// Signs in with the seed account and connects the workspace, as the settings window does.
    void signIn() {
        await([&](Finished finished) {
            model->session()->signIn("maren@halvorne.example", "kelo",
                                     [model = model, finished] { model->connectCloud(finished); });
        });
        ASSERT_TRUE(onMain([&] { return model->cloud() != nullptr; }));
    }

    void build() {
        await([&](Finished finished) {
            watches.push_back(whenCleared(model->isBuilding, finished));
            model->scanStems(stems, [model = model] { model->buildSession(); });
        });
    }

    /// Prints the selected list's first version, "Master".
    PrintRun print() {
        await([&](Finished finished) {
            watches.push_back(whenCleared(model->isPrinting, finished));
            const auto& lists = model->printLists.get();
            model->startPrint(std::vector{lists.front().versions.front()});
        });
        const auto run = onMain([&] { return model->currentRun.get(); });
        if (!run) throw std::runtime_error("no run after the print");
        return *run;
    }

    std::optional<std::string> toast() {
        return onMain([&]() -> std::optional<std::string> {
            const auto toast = model->toast.get();
            if (!toast) return std::nullopt;
            return toast->text;
        });
    }
};

TEST_F(ConcurrentModel, ConnectsTheWorkspace) {
    signIn();
    const auto [error, document, recipes] = onMain([&] {
        return std::tuple(model->cloudError.get(), model->specDoc.get(), model->recipes.get().size());
    });
    EXPECT_FALSE(error) << *error;
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, "Spec Sheet \u2014 Maren O.");
    EXPECT_EQ(readBytes(store / "spec-sheet.kelo"), document->content);
    EXPECT_EQ(recipes, TessalyCore::Shipped::recipes().size());
    const auto backend = onMain([&] { return model->backend(); });
    EXPECT_EQ(backend->docs()->get(document->id).content, document->content);
}

TEST_F(ConcurrentModel, BuildsTheSession) {
    build();
    const auto [plan, tracks] = onMain([&] { return std::pair(*model->plan.get(), model->ptsl.get().tracks); });
    EXPECT_EQ(toast(), fmt::format("session built: {} tracks in {} folders", plan.tracks.size(), plan.folders.size()));
    for (const auto& planned : plan.tracks)
        EXPECT_TRUE(std::any_of(tracks.begin(), tracks.end(), [&](const auto& track) { return track.name == planned.name; }))
            << planned.name << " is in the refreshed track list";
    EXPECT_EQ(daw.requests("Import").size(), 1u);
}

TEST_F(ConcurrentModel, Prints) {
    build();
    const PrintRun run = print();
    ASSERT_EQ(run.receipts.size(), 1u);
    EXPECT_TRUE(run.receipts[0].verdict.pass) << run.receipts[0].summary();
    EXPECT_EQ(toast(), "1/1 passed");
    const auto events = onMain([&] { return model->events.get(); });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "done: 1 passed, 0 failed") << "every line is in before the print ends";
    EXPECT_EQ(TessalyCore::LocalStore(store).loadRuns(), std::vector{run});
}

TEST_F(ConcurrentModel, Delivers) {
    signIn();
    build();
    const PrintRun run = print();
    ASSERT_EQ(run.passed(), 1);
    const fs::path folder = scratch.path() / "delivered";
    await([&](Finished finished) {
        model->destinations.set({DeliveryDestination::folder(folder.string(), "{title}"), DeliveryDestination::cloud()});
        model->deliver(run, finished);
    });
    const auto said = toast();
    ASSERT_TRUE(said);
    // The one print, though it went to the folder and the cloud, with the cloud's share link.
    EXPECT_TRUE(said->starts_with("delivered 1 print \u00B7 ")) << *said;
    EXPECT_EQ(readBytes(folder / "Tessaly Stand-in" / run.receipts[0].file), readBytes(run.receipts[0].path));
}

TEST_F(ConcurrentModel, SavesTheSpecSheet) {
    signIn();
    TessalyCore::SpecRow row;
    row.id = "label-b";
    row.target = "Label B";
    row.kind = "label";
    await([&](Finished finished) { model->saveSpecRow(row, finished); });
    const auto [error, document, sheet] =
        onMain([&] { return std::tuple(model->cloudError.get(), model->specDoc.get(), model->specSheet.get()); });
    EXPECT_FALSE(error) << *error;
    ASSERT_TRUE(document);
    ASSERT_FALSE(sheet.rows.empty());
    EXPECT_EQ(sheet.rows.back(), row);
    const auto saved = TessalyCore::SpecSheet::parse(document->content).rows;
    EXPECT_EQ(saved.size(), sheet.rows.size());
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [&](const auto& kept) {
        return kept.id == row.id && kept.target == row.target;
    })) << document->content;
    const auto backend = onMain([&] { return model->backend(); });
    EXPECT_EQ(backend->docs()->get(document->id).content, document->content);
    EXPECT_EQ(TessalyCore::SpecSheet::parse(readBytes(store / "spec-sheet.kelo")).rows, saved);
}

} // namespace
