// Verifying and zipping ten 100 MB prints, next to the command-line tools that do the same
// work on the same files: `openssl dgst -sha256`, `sha256sum` and `zip -r`. Then a Replace of one
// run's folder delivery of ten 100 MB prints by another's, as the app does it (the place planned
// for the question, then the plan carried), next to `cp` of the same bytes; it counts how often
// each of the old delivery's prints is opened (inotify on each of them), which must stay at three
// or fewer: the question's look, the look under the hold, and the proof of what the exchange took
// out; for the print both runs bring byte for byte, which stays in place, the read before its
// receipt document and the delivery document go in.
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
#include <map>
#include <random>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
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

// A run of ten prints in `directory`, its samples drawn from `seed` on.
PrintRun makeRun(const std::string& id, const fs::path& directory, const std::string& startedAt, unsigned seed) {
    fs::create_directories(directory);
    PrintRun r;
    r.id = id;
    r.session = "Night Drive";
    r.list = "Album";
    r.directory = directory.string();
    r.startedAt = startedAt;
    r.proToolsPTSL = "2025.10.0";
    for (int i = 0; i < printCount; ++i) {
        PrintReceipt receipt;
        receipt.version = fmt::format("V{}", i);
        receipt.file = fmt::format("Night Drive - V{}.wav", i);
        receipt.path = (directory / receipt.file).string();
        writePrint(receipt.path, seed + static_cast<unsigned>(i));
        receipt.sha256 = SHA256::hexOfFile(receipt.path);
        receipt.bytes = static_cast<std::int64_t>(printBytes);
        receipt.wav = {48000, 2, 24, false};
        receipt.verdict.pass = true;
        r.receipts.push_back(receipt);
    }
    return r;
}

const PrintRun& benchRun() {
    static const PrintRun run = makeRun("BENCH", prints, "2026-03-14T09:20:11Z", 0);
    return run;
}

/// A second run of the same prints, the one a Replace alternates with: its first print is the
/// earlier run's, byte for byte, and the others hold other bytes.
const PrintRun& laterRun() {
    static const PrintRun run = [] {
        PrintRun later = makeRun("BENCH-LATER", folder / "Night Drive later", "2026-03-15T10:02:11Z", 100);
        later.receipts[0] = benchRun().receipts[0];
        return later;
    }();
    return run;
}

/// Counts the opens of files while it lives, by inotify watches on each file's inode: a file
/// renamed or moved into another folder is still counted. The kernel merges an event with the one
/// queued just before it when they are alike, so two opens in a row would count as one: the
/// watch takes the closes too, which stand between one open and the next.
class OpenCounter {
public:
    OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenCounter() { ::close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    void watch(const fs::path& file) {
        const int wd = ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE);
        if (wd >= 0) names_[wd] = file.filename().string();
    }
    /// The opens seen so far, by file name.
    std::map<std::string, int> opens() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++counted_[names_[event->wd]];
                at += sizeof(inotify_event) + event->len;
            }
        return counted_;
    }

private:
    int fd_;
    std::map<int, std::string> names_;
    std::map<std::string, int> counted_;
};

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
    const DeliveryLedger ledger(folder / "zip-ledger");
    for (auto _ : state)
        DeliveryEngine::deliverToZip(ledger, run, zips.string(), false);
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

void BM_ReplaceFolderDeliveryTenPrints(benchmark::State& state) {
    const PrintRun* runs[] = {&benchRun(), &laterRun()};
    const fs::path root = folder / "replace";
    const DeliveryLedger ledger(folder / "replace-ledger");
    const NamingContext context("Mira Vale", "Night Drive", "Halvorne Records", "Night Drive", std::string("2026-03-14"));
    const auto destination = DeliveryDestination::folder(root.string(), "{client}/{artist}/{title}");
    const fs::path place = root / "Halvorne Records" / "Mira Vale" / "Night Drive";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    DeliveryEngine::deliver(*runs[0], destination, context, false, nullptr, ledger);
    int most = 0, turn = 1;
    for (auto _ : state) {
        const PrintRun& run = *runs[turn];
        const PrintRun& old = *runs[1 - turn];
        turn = 1 - turn;
        OpenCounter counter;
        for (const auto& receipt : old.receipts)
            counter.watch(place / receipt.file);
        // As the app does it: the question's plan, then the answer carrying that plan.
        const DeliveryPlan plan = DeliveryEngine::plan(run, destination, context, ledger);
        if (!plan.other || plan.other->runId != old.id) state.SkipWithError("the place did not hold the other run");
        DeliveryEngine::deliver(run, plan, false, nullptr, DeliveryEngine::Clash::replace, ledger);
        for (const auto& [name, opens] : counter.opens())
            most = std::max(most, opens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
    state.counters["oldPrintOpens_max"] = most;
    if (most > 3) state.SkipWithError(fmt::format("an old print was opened {} times", most).c_str());
}

void BM_CpTenPrints(benchmark::State& state) {
    const auto command = overThePrints({"cp", "--"});
    const fs::path target = folder / "cp";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(target, ignored);
        fs::create_directories(target);
        auto copy = command;
        copy.push_back(target.string());
        state.ResumeTiming();
        runCommand(state, copy);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * printCount * printBytes);
}

} // namespace

BENCHMARK(BM_VerifyTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OpenSSLDgstTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Sha256sumTenPrints)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ZipDeliveryTenPrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZipCommandTenPrints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK(BM_ReplaceFolderDeliveryTenPrints)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_CpTenPrints)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

BENCHMARK_MAIN();
