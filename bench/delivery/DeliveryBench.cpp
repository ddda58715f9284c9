// Verifying and zipping ten 100 MB prints, next to the command-line tools that do the same
// work on the same files: `openssl dgst -sha256`, `sha256sum` and `zip -r`.
//
// Run: build/bench/bin/bench_delivery. The prints (1 GB) are written once into
// build/bench/bench-delivery and reused; every tool reads them from the page cache.

#include "core/delivery/DeliveryEngine.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/SHA256.hpp"
#include "support/process/ChildProcess.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TessalyCore;

namespace {

constexpr int printCount = 10;
constexpr std::size_t printBytes = 100'000'000;
const fs::path folder = fs::path(TESSALY_BINARY_DIR) / "bench-delivery";
const fs::path prints = folder / "Night Drive";

double residentPeakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// 24-bit stereo-like samples: a slow sine with a little noise, so deflate sees audio rather
// than pure randomness. Written in 1 MB chunks so that setting up costs no memory.
void writePrint(const fs::path& path, unsigned seed) {
    if (fs::exists(path) && fs::file_size(path) == printBytes) return;
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 2000.0);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1'000'002);
    std::size_t written = 0, sample = 0;
    while (written < printBytes) {
        for (std::size_t i = 0; i + 3 <= chunk.size(); i += 3, ++sample) {
            const auto value =
                static_cast<std::int32_t>(3'000'000.0 * std::sin(sample * 0.0314) + noise(generator));
            chunk[i] = static_cast<char>(value & 0xff);
            chunk[i + 1] = static_cast<char>((value >> 8) & 0xff);
            chunk[i + 2] = static_cast<char>((value >> 16) & 0xff);
        }
        const std::size_t n = std::min(chunk.size(), printBytes - written);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

const PrintRun& benchRun() {
    static const PrintRun run = [] {
        fs::create_directories(prints);
        PrintRun r;
        r.id = "BENCH";
        r.session = "Night Drive";
        r.list = "Album";
        r.directory = prints.string();
        r.startedAt = "2026-03-14T09:20:11Z";
        r.proToolsPTSL = "2025.10.0";
        for (int i = 0; i < printCount; ++i) {
            PrintReceipt receipt;
            receipt.version = fmt::format("V{}", i);
            receipt.file = fmt::format("Night Drive - V{}.wav", i);
            receipt.path = (prints / receipt.file).string();
            writePrint(receipt.path, static_cast<unsigned>(i));
            receipt.sha256 = SHA256::hexOfFile(receipt.path);
            receipt.bytes = static_cast<std::int64_t>(printBytes);
            receipt.wav = {48000, 2, 24, false};
            receipt.verdict.pass = true;
            r.receipts.push_back(receipt);
        }
        return r;
    }();
    return run;
}

void runCommand(benchmark::State& state, const std::vector<std::string>& command,
                Support::ChildProcess::Options options = {}) {
    const auto result = Support::ChildProcess::run(command, std::move(options), std::chrono::minutes(10));
    if (!result.exit.succeeded())
        state.SkipWithError(fmt::format("{} failed: {}", command.front(), result.errors).c_str());
}

/// `program` with `arguments`, then the path of every print.
std::vector<std::string> overThePrints(std::vector<std::string> command) {
    for (const auto& receipt : benchRun().receipts)
        command.push_back(receipt.path);
    return command;
}

void BM_VerifyTenPrints(benchmark::State& state) {
    const auto& run = benchRun();
    const double before = residentPeakMB();
    for (auto _ : state)
        DeliveryEngine::verify(run.receipts);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
    state.counters["peakRSS_MB"] = residentPeakMB();
    state.counters["peakGrowth_MB"] = residentPeakMB() - before;
}

void BM_OpenSSLDgstTenPrints(benchmark::State& state) {
    const auto command = overThePrints({"openssl", "dgst", "-sha256"});
    for (auto _ : state)
        runCommand(state, command);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
}

void BM_Sha256sumTenPrints(benchmark::State& state) {
    const auto command = overThePrints({"sha256sum"});
    for (auto _ : state)
        runCommand(state, command);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
}

void BM_ZipDeliveryTenPrints(benchmark::State& state) {
    const auto& run = benchRun();
    const fs::path zips = folder / "zips";
    for (auto _ : state)
        DeliveryEngine::deliverToZip(run, zips.string(), false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
    state.counters["archive_MB"] =
        static_cast<double>(fs::file_size(zips / "Night Drive - 2026-03-14.zip")) / 1e6;
}

void BM_ZipCommandTenPrints(benchmark::State& state) {
    benchRun();
    const fs::path archive = folder / "zip-r.zip";
    Support::ChildProcess::Options inFolder;
    inFolder.workingFolder = folder;
    for (auto _ : state) {
        fs::remove(archive);
        runCommand(state, {"zip", "-r", "-q", "zip-r.zip", "Night Drive"}, inFolder);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
}

} // namespace

BENCHMARK(BM_VerifyTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OpenSSLDgstTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Sha256sumTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ZipDeliveryTenPrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZipCommandTenPrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
