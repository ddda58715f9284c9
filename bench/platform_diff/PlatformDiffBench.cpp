// The line differ on two 10,000-line files with 1 % of their lines changed, next to `diff -U3`
// on the same files (its time includes starting the process; `true` shows that cost alone).
//
// Two layouts of the 100 changed lines: scattered over the whole file, so the changed middle
// is far over the table's cap and the differ answers with one block replacement, and
// clustered inside 2,000 lines, so the middle is aligned through the table.
//
// Run: build/bench/bin/bench_platform_diff. The files are written into a fresh temporary
// folder, removed at the end.

#include "platform/code/CodeDiffer.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using KeloAPIKit::CodeDiffer;

namespace {

constexpr int lineCount = 10'000;
constexpr int changedCount = lineCount / 100;

struct FilePair {
    std::string oldText, newText;
    fs::path oldPath, newPath;
};

std::string codeLine(int n) { return fmt::format("    let value{} = compute({}, {}) // step {}", n, n * 7, n % 13, n); }

FilePair makePair(const fs::path& folder, const std::string& name, int firstChanged, int changedSpan) {
    std::mt19937 random(101);
    std::vector<bool> changed(lineCount, false);
    for (int placed = 0; placed < changedCount;) {
        const int at = firstChanged + static_cast<int>(random() % static_cast<unsigned>(changedSpan));
        if (!changed[at]) changed[at] = true, ++placed;
    }
    FilePair pair;
    for (int i = 0; i < lineCount; ++i) {
        pair.oldText += codeLine(i) + "\n";
        pair.newText += (changed[i] ? codeLine(i) + " // edited" : codeLine(i)) + "\n";
    }
    pair.oldPath = folder / (name + ".old");
    pair.newPath = folder / (name + ".new");
    std::ofstream(pair.oldPath, std::ios::binary) << pair.oldText;
    std::ofstream(pair.newPath, std::ios::binary) << pair.newText;
    return pair;
}

class Files {
public:
    Files() {
        std::string pattern = (fs::temp_directory_path() / "tessaly-platform-diff-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        scattered = makePair(folder_, "scattered", 0, lineCount);
        clustered = makePair(folder_, "clustered", 4'000, 2'000);
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    FilePair scattered, clustered;

private:
    fs::path folder_;
};

const Files& files() {
    static const Files instance;
    return instance;
}

void runDiffer(benchmark::State& state, const FilePair& pair) {
    std::size_t hunks = 0;
    for (auto _ : state) {
        const auto diff = CodeDiffer::fileDiff("file", pair.oldText, pair.newText);
        hunks = diff ? diff->hunks.size() : 0;
        benchmark::DoNotOptimize(diff);
    }
    state.counters["hunks"] = static_cast<double>(hunks);
}

void runGnuDiff(benchmark::State& state, const FilePair& pair) {
    const std::string command =
        fmt::format("diff -U3 '{}' '{}' > /dev/null", pair.oldPath.string(), pair.newPath.string());
    for (auto _ : state)
        if (WEXITSTATUS(std::system(command.c_str())) != 1) state.SkipWithError("diff did not report a difference");
}

void BM_CodeDifferScattered(benchmark::State& state) { runDiffer(state, files().scattered); }
void BM_GnuDiffScattered(benchmark::State& state) { runGnuDiff(state, files().scattered); }
void BM_CodeDifferClustered(benchmark::State& state) { runDiffer(state, files().clustered); }
void BM_GnuDiffClustered(benchmark::State& state) { runGnuDiff(state, files().clustered); }

void BM_ProcessStartOnly(benchmark::State& state) {
    for (auto _ : state)
        if (std::system("true") != 0) state.SkipWithError("true failed");
}

} // namespace

BENCHMARK(BM_CodeDifferScattered)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_GnuDiffScattered)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_CodeDifferClustered)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_GnuDiffClustered)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_ProcessStartOnly)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

BENCHMARK_MAIN();
