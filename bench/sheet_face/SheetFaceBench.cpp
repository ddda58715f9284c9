// The Spec Sheet window over a sheet of 10,000 rows, as the application drives it: the start
// reads spec-sheet.kelo on a worker and the window draws the sheet; then one row is edited and
// saved (the model writes the local file) and the window draws the change. Each figure is the
// wall time of one such step, the drawing included, on the offscreen platform.
//
// Run: build/<dir>/bin/bench_sheet_face (add --benchmark_filter=open for one part).

#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/shell/QtMainExecutor.hpp"
#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/MemorySettings.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"
#include "core/recipes/Shipped.hpp"

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TessalyCore;
using TessalyModel::AppModel;

namespace {

/// A DAW that is not there: the start's connect fails at once and touches nothing.
class AbsentDAW : public PTSLKit::PTSLTransport {
public:
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest&, std::stop_token) override {
        throw std::runtime_error("no DAW in the benchmark");
    }
    void close() noexcept override {}
};

/// A store holding a Spec Sheet of `rows` rows: the seeded ones repeated under fresh ids.
struct Store {
    fs::path root;

    explicit Store(std::size_t rows) {
        root = fs::temp_directory_path() / fmt::format("bench-sheet-face-{}", ::getpid());
        fs::remove_all(root);
        fs::create_directories(root);
        SpecSheet sheet = Shipped::starterSpecSheet("Ana");
        const auto seeded = sheet.rows;
        sheet.rows.clear();
        for (std::size_t i = 0; sheet.rows.size() < rows; ++i) {
            SpecRow row = seeded[i % seeded.size()];
            row.id = fmt::format("{}-{}", row.id, i);
            sheet.rows.push_back(std::move(row));
        }
        LocalStore(root).writeText(sheet.render(std::chrono::system_clock::now()), "spec-sheet.kelo");
    }
    ~Store() { fs::remove_all(root); }
};

/// The model as the application makes it, over `store`, once its start has read the sheet.
std::shared_ptr<AppModel> startModel(const Store& store, const std::shared_ptr<TessalyApp::QtMainExecutor>& main) {
    AppModel::Seams seams{main, std::make_shared<TessalyModel::MemorySettings>(), LocalStore(store.root)};
    seams.environment = [](std::string_view) { return std::optional<std::string>(); };
    seams.home = store.root;
    seams.networkTransport = [](const PTSLKit::PTSLEndpoint&) { return std::make_shared<AbsentDAW>(); };
    auto model = AppModel::make(std::move(seams));
    while (!model->isSpecSheetRead.get())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return model;
}

/// Lets the window take what was assigned and draws it as the screen would.
void drawn(TessalyApp::SpecSheetFace& face) {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(face.grab());
}

constexpr std::size_t sheetRows = 10'000;

void openSheet(benchmark::State& state) {
    const Store store(sheetRows);
    auto main = std::make_shared<TessalyApp::QtMainExecutor>();
    for (auto _ : state) {
        auto model = startModel(store, main);
        TessalyApp::SpecSheetFace face(*model);
        face.resize(1100, 700);
        face.show();
        drawn(face);
        if (face.rows()->rowCount() != static_cast<int>(sheetRows)) state.SkipWithError("the sheet did not open whole");
        state.PauseTiming();
        face.hide();
        model.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheetRows));
}
BENCHMARK(openSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

void editAndSave(benchmark::State& state) {
    const Store store(sheetRows);
    auto main = std::make_shared<TessalyApp::QtMainExecutor>();
    auto model = startModel(store, main);
    TessalyApp::SpecSheetFace face(*model);
    face.resize(1100, 700);
    face.show();
    drawn(face);
    const int at = static_cast<int>(sheetRows) / 2;
    face.table()->scrollTo(face.rows()->index(at, 0));
    drawn(face);
    std::int64_t edits = 0;
    for (auto _ : state) {
        SpecRow row = model->specSheet.get().rows[static_cast<std::size_t>(at)];
        row.target = fmt::format("Edited {}", ++edits);
        bool saved = false;
        model->saveSpecRow(row, [&saved] { saved = true; });
        while (!saved)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        drawn(face);
        if (face.rows()->row(at).target != row.target) state.SkipWithError("the window did not show the edit");
    }
}
BENCHMARK(editAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
