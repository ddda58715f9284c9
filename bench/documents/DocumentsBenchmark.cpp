// Reading and writing the workspace documents the application opens on every start and
// saves on every edit: the Spec Sheet, the recipes and the print lists.

#include "core/recipes/Shipped.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

using namespace TessalyCore;

namespace {

const Support::TimePoint date{};

// A sheet of a studio that kept adding targets: the seeded rows repeated under fresh ids.
SpecSheet bigSheet(std::size_t copies) {
    SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    const auto seeded = sheet.rows;
    for (std::size_t i = 1; i < copies; ++i)
        for (SpecRow row : seeded) {
            row.id = fmt::format("{}-{}", row.id, i);
            sheet.rows.push_back(row);
        }
    return sheet;
}

void specSheetRender(benchmark::State& state) {
    const SpecSheet sheet = bigSheet(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sheet.render(date));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.rows.size()));
}
BENCHMARK(specSheetRender)->Arg(1)->Arg(80);

void specSheetParse(benchmark::State& state) {
    const SpecSheet sheet = bigSheet(static_cast<std::size_t>(state.range(0)));
    const std::string text = sheet.render(date);
    for (auto _ : state)
        benchmark::DoNotOptimize(SpecSheet::parse(text));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.rows.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(specSheetParse)->Arg(1)->Arg(80);

// A sheet kept beside another tool that adds its own columns: `columns` columns this system
// does not know, every row holding a cell in each, and rows enough for about 2 MiB of text.
SpecSheet wideSheet(std::size_t columns) {
    SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    const auto seeded = sheet.rows;
    sheet.rows.clear();
    constexpr std::size_t textBytes = 2u << 20;
    const std::size_t rowBytes = (columns + 16) * 12;
    for (std::size_t i = 0; sheet.rows.size() * rowBytes < textBytes; ++i) {
        SpecRow row = seeded[i % seeded.size()];
        row.id = fmt::format("{}-{}", row.id, i);
        for (std::size_t c = 0; c < columns; ++c)
            row.otherCells[fmt::format("extra {}", c)] = fmt::format("value {}", c + i);
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

// Reading is linear in the text: the same 2 MiB read in about the same time whether it holds
// many rows of few columns or few rows of many.
void specSheetParseWide(benchmark::State& state) {
    const std::string text = wideSheet(static_cast<std::size_t>(state.range(0))).render(date);
    for (auto _ : state)
        benchmark::DoNotOptimize(SpecSheet::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(specSheetParseWide)->Arg(16)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void specSheetRenderWide(benchmark::State& state) {
    const SpecSheet sheet = wideSheet(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sheet.render(date));
}
BENCHMARK(specSheetRenderWide)->Arg(16)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void recipeRoundTrip(benchmark::State& state) {
    const SessionRecipe& band = Shipped::recipes().front();
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionRecipe::parse(band.render(date)));
}
BENCHMARK(recipeRoundTrip);

void printListRoundTrip(benchmark::State& state) {
    const PrintList& full = Shipped::printLists().back();
    for (auto _ : state)
        benchmark::DoNotOptimize(PrintList::parse(full.render(date)));
}
BENCHMARK(printListRoundTrip);

} // namespace

BENCHMARK_MAIN();
