// The full measurement against libebur128 on the same five minutes of stereo noise, the
// 24-bit WAV decode rate, and the peak memory of measuring a file.
//
//   build/bench/bin/loudness-bench
//
// The peak memory is that of a fresh process (this program started again with
// --measure-file), so the buffers of the other benchmarks do not count.
//
// Whole programs on files, one process each (bench/loudness/compare runs them side by side):
//   loudness-bench --measure-file=FILE      the meter on a file; prints its peak memory in kB
//   loudness-bench --measure-and-hash=FILE  what the print runner does with each print
//   loudness-bench --ebur128-file=FILE      libebur128 measuring the same six figures

#include "core/print/PrintRunner.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVDecoder.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "support/process/ChildProcess.hpp"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

namespace {

using namespace ZuzaridiZid;

constexpr double seconds = 300;

struct Signal {
    AudioBuffer buffer;
    std::vector<double> interleaved; // the same samples as libebur128 takes them
};

// Five minutes of stereo white noise at about −10 dBFS RMS, made once per rate.
const Signal& fiveMinutes(double rate) {
    static std::map<double, Signal> signals;
    auto [it, added] = signals.try_emplace(rate);
    if (added) {
        std::mt19937_64 generator(7);
        const auto frames = static_cast<std::size_t>(rate * seconds);
        Signal& s = it->second;
        s.buffer.sampleRate = rate;
        s.buffer.channels.assign(2, std::vector<double>(frames));
        s.interleaved.resize(2 * frames);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < 2; ++c) {
                const double x = 0.55 * (2.0 * double(generator() >> 11) * 0x1p-53 - 1.0);
                s.buffer.channels[c][f] = x;
                s.interleaved[2 * f + c] = x;
            }
    }
    return it->second;
}

void fullMeasurement(benchmark::State& state) {
    const Signal& signal = fiveMinutes(double(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LoudnessMeter::measure(signal.buffer));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(signal.interleaved.size()));
}

void libebur128Measurement(benchmark::State& state) {
    const Signal& signal = fiveMinutes(double(state.range(0)));
    const std::size_t frames = signal.interleaved.size() / 2;
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(state.range(0)),
                                         EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA |
                                             EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
        ebur128_add_frames_double(st, signal.interleaved.data(), frames);
        double integrated, range, peak, samplePeak;
        ebur128_loudness_global(st, &integrated);
        ebur128_loudness_range(st, &range);
        for (unsigned c = 0; c < 2; ++c) {
            ebur128_true_peak(st, c, &peak);
            ebur128_sample_peak(st, c, &samplePeak);
        }
        benchmark::DoNotOptimize(integrated + range + peak + samplePeak);
        ebur128_destroy(&st);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(signal.interleaved.size()));
}

std::string wav24(double rate) {
    return WAVFile::data(fiveMinutes(rate).buffer, WAVFormat{std::int64_t(rate), 2, 24, false});
}

void decode24Bit(benchmark::State& state) {
    static const std::string bytes = wav24(48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(WAVFile::readData(bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// The same decode once the allocator keeps freed memory for reuse: what is left is the
// decoder itself, without the kernel mapping and zeroing fresh pages for every file.
void decode24BitReusedMemory(benchmark::State& state) {
    static const std::string bytes = wav24(48000);
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
    benchmark::DoNotOptimize(WAVFile::readData(bytes));
    for (auto _ : state)
        benchmark::DoNotOptimize(WAVFile::readData(bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// Peak resident memory of a fresh process that measures a 5-minute 48 kHz 24-bit stereo file.
// The process reports its own high-water mark: the rusage of a spawned child would include
// this process's memory, which the child shares until it replaces itself.
void measureFilePeakMemory(benchmark::State& state) {
    const auto path =
        std::filesystem::temp_directory_path() / ("tessaly-bench-" + std::to_string(::getpid()) + ".wav");
    const std::string bytes = wav24(48000);
    WAVFile::write(fiveMinutes(48000).buffer, WAVFormat{48000, 2, 24, false}, path);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double peakKB = 0;
    for (auto _ : state) {
        const auto child =
            Support::ChildProcess::run({self, "--measure-file=" + path.string()}, std::chrono::minutes(5));
        if (!child.exit.succeeded() || std::sscanf(child.output.c_str(), "%lf", &peakKB) != 1)
            state.SkipWithError("the measuring process failed");
    }
    std::filesystem::remove(path);
    state.counters["fileMB"] = double(bytes.size()) / 1e6;
    state.counters["peakMB"] = peakKB * 1024 / 1e6;
}

long highWaterKB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kB = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kB) == 1) break;
    if (status) std::fclose(status);
    return kB;
}

// libebur128 over a WAV file read in blocks, as a program built on it would: integrated,
// momentary and short-term maxima (looked at every 100 ms), loudness range, true and sample
// peak. Prints the six figures as one line of JSON.
int ebur128File(const char* path) {
    ebur128_state* state = nullptr;
    std::vector<double> interleaved;
    std::size_t channels = 0, hop = 0, sinceStep = 0;
    double maxMomentary = -HUGE_VAL, maxShortTerm = -HUGE_VAL;
    auto addFrames = [&](std::size_t frames) {
        const double* at = interleaved.data();
        while (frames > 0) {
            const std::size_t n = std::min(frames, hop - sinceStep);
            ebur128_add_frames_double(state, at, n);
            at += n * channels;
            frames -= n;
            if ((sinceStep += n) < hop) continue;
            sinceStep = 0;
            double momentary, shortTerm;
            if (ebur128_loudness_momentary(state, &momentary) == EBUR128_SUCCESS && momentary > maxMomentary)
                maxMomentary = momentary;
            if (ebur128_loudness_shortterm(state, &shortTerm) == EBUR128_SUCCESS && shortTerm > maxShortTerm)
                maxShortTerm = shortTerm;
        }
    };
    WAVDecoder decoder([&](const WAVDecoder::Block& block) {
        if (block.startsData) {
            if (state) ebur128_destroy(&state);
            channels = block.channels.size();
            hop = static_cast<std::size_t>(block.format.sampleRate / 10);
            sinceStep = 0;
            state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(block.format.sampleRate),
                                 EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                     EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
        }
        const std::size_t frames = block.channels.empty() ? 0 : block.channels[0].size();
        interleaved.resize(frames * channels);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t f = 0; f < frames; ++f)
                interleaved[f * channels + c] = block.channels[c][f];
        addFrames(frames);
    });
    try {
        WAVFile::readBlocks(path, [&](std::string_view bytes) { decoder.feed(bytes); });
        decoder.finish();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    double integrated = 0, range = 0, truePeak = 0, samplePeak = 0;
    ebur128_loudness_global(state, &integrated);
    ebur128_loudness_range(state, &range);
    for (unsigned c = 0; c < channels; ++c) {
        double peak;
        ebur128_true_peak(state, c, &peak);
        truePeak = std::max(truePeak, peak);
        ebur128_sample_peak(state, c, &peak);
        samplePeak = std::max(samplePeak, peak);
    }
    ebur128_destroy(&state);
    std::printf("{\"integratedLUFS\":%.17g,\"maxMomentaryLUFS\":%.17g,\"maxShortTermLUFS\":%.17g,"
                "\"loudnessRangeLU\":%.17g,\"truePeakDBTP\":%.17g,\"samplePeakDBFS\":%.17g}\n",
                integrated, maxMomentary, maxShortTerm, range, 20 * std::log10(truePeak),
                20 * std::log10(samplePeak));
    return 0;
}

int measureAndHash(const char* path) {
    try {
        const TessalyCore::PrintRunner::MeasuredPrint print = TessalyCore::PrintRunner::measurePrint(path);
        std::printf("%s %lld %s\n", print.sha256.c_str(), static_cast<long long>(print.bytes),
                    print.measurement.toJSON().dump().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace

BENCHMARK(fullMeasurement)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(libebur128Measurement)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(decode24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(decode24BitReusedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(measureFilePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--measure-file=", 15) == 0) {
            benchmark::DoNotOptimize(LoudnessMeter::measureFile(argv[i] + 15));
            std::printf("%ld\n", highWaterKB());
            return 0;
        }
        if (std::strncmp(argv[i], "--measure-and-hash=", 19) == 0) return measureAndHash(argv[i] + 19);
        if (std::strncmp(argv[i], "--ebur128-file=", 15) == 0) return ebur128File(argv[i] + 15);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
