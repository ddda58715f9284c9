// Scanning a folder of 40 five-minute stereo 24-bit stems (86 MB each), next to `soxi -D`
// over the same files, and next to what the scan would cost if it decoded every stem.
//
// Run: build/bench/bin/bench_stem_scan. The stems (3.5 GB) are written by the project's WAV
// writer into a fresh temporary folder, removed at the end; every reader finds them in the
// page cache.

#include "core/session/StemScanner.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/process/ChildProcess.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TessalyCore;
using ZuzaridiZid::WAVFile;

namespace {

constexpr int stemCount = 40;
constexpr double stemSeconds = 300;
const ZuzaridiZid::WAVFormat stemFormat{48000, 2, 24, false};

class StemsFolder {
public:
    StemsFolder() {
        std::string pattern = (fs::temp_directory_path() / "tessaly-stem-scan-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        // One buffer of quiet noise, written 40 times by the writer under the names of a session.
        const auto frames =
            static_cast<std::size_t>(stemSeconds * static_cast<double>(stemFormat.sampleRate));
        ZuzaridiZid::AudioBuffer buffer{static_cast<double>(stemFormat.sampleRate), {}};
        std::mt19937 generator(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int c = 0; c < stemFormat.channels; ++c) {
            std::vector<double> channel(frames);
            for (double& x : channel)
                x = noise(generator);
            buffer.channels.push_back(std::move(channel));
        }
        for (int i = 1; i <= stemCount; ++i) {
            const fs::path file = path_ / fmt::format("Take {} Stem.wav", i);
            WAVFile::write(buffer, stemFormat, file);
            files_.push_back(file.string());
        }
    }
    ~StemsFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    const std::vector<std::string>& files() const { return files_; }

private:
    fs::path path_;
    std::vector<std::string> files_;
};

const StemsFolder& stems() {
    static const StemsFolder folder;
    return folder;
}

void BM_StemScan(benchmark::State& state) {
    const fs::path& folder = stems().path();
    for (auto _ : state) {
        const StemInventory inventory = StemScanner::scan(folder);
        if (inventory.files.size() != stemCount || inventory.files.back().durationSeconds != stemSeconds)
            state.SkipWithError("the scan did not see 40 five-minute stems");
        benchmark::DoNotOptimize(inventory);
    }
    state.counters["stems"] = stemCount;
}

void BM_SoxiD(benchmark::State& state) {
    std::vector<std::string> command{"soxi", "-D"};
    command.insert(command.end(), stems().files().begin(), stems().files().end());
    for (auto _ : state)
        if (!Support::ChildProcess::run(command, std::chrono::minutes(5)).exit.succeeded())
            state.SkipWithError("soxi failed");
    state.counters["stems"] = stemCount;
}

// What the scan cost before it read headers only: every stem decoded in full.
void BM_FullDecodeOfEveryStem(benchmark::State& state) {
    const fs::path& folder = stems().path();
    for (auto _ : state)
        for (int i = 1; i <= stemCount; ++i)
            benchmark::DoNotOptimize(
                WAVFile::read(folder / fmt::format("Take {} Stem.wav", i)).buffer.durationSeconds());
    state.counters["stems"] = stemCount;
}

} // namespace

BENCHMARK(BM_StemScan)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SoxiD)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FullDecodeOfEveryStem)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
