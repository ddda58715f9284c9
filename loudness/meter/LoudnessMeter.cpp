#include "loudness/meter/LoudnessMeter.hpp"

#include "loudness/meter/KWeighting.hpp"
#include "loudness/meter/TruePeak.hpp"
#include "loudness/meter/WAVMeter.hpp"
#include "loudness/wav/WAVFile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ZuzaridiZid {
namespace {

constexpr double absoluteGatePower = 1.1724653045822981e-07; // −70 LUFS
constexpr double audibleLevel = 0.0001;                      // −80 dBFS
constexpr std::size_t history = TruePeak::historyLength;
constexpr std::size_t chunkFrames = 8192;
// Samples of all channels together that one piece of work holds at most, so that a header
// naming 65535 channels does not make the meter hold 65535 full chunks.
constexpr std::size_t chunkSamples = 65536;
// Step lengths from this many frames on could never be filled.
constexpr double longestHop = 0x1p53;

double loudness(double power) {
    return 10 * std::log10(power) - 0.691;
}

std::optional<double> finite(std::optional<double> value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Two channels filtered side by side, one per lane. Each lane does exactly the steps of
// Biquad::process in the same order, so the figures equal those of one channel at a time.
typedef double Lanes __attribute__((vector_size(16)));

struct LaneFilter {
    Lanes b0, b1, b2, a1, a2; // stage 1
    Lanes c0, c1, c2, d1, d2; // stage 2
    Lanes z1{}, z2{}, w1{}, w2{};
    Lanes sum{}; // Σ y² of the current step

    explicit LaneFilter(const KWeighting::Stages& s)
        : b0{s.pre.b0, s.pre.b0}, b1{s.pre.b1, s.pre.b1}, b2{s.pre.b2, s.pre.b2}, a1{s.pre.a1, s.pre.a1},
          a2{s.pre.a2, s.pre.a2}, c0{s.rlb.b0, s.rlb.b0}, c1{s.rlb.b1, s.rlb.b1}, c2{s.rlb.b2, s.rlb.b2},
          d1{s.rlb.a1, s.rlb.a1}, d2{s.rlb.a2, s.rlb.a2} {}

    // One frame through both stages: exactly the steps of Biquad::process, lane by lane.
    __attribute__((always_inline)) Lanes step(Lanes x, Lanes& s1, Lanes& s2, Lanes& t1, Lanes& t2) const {
        const Lanes y1 = b0 * x + s1;
        s1 = b1 * x - a1 * y1 + s2;
        s2 = b2 * x - a2 * y1;
        const Lanes y2 = c0 * y1 + t1;
        t1 = c1 * y1 - d1 * y2 + t2;
        t2 = c2 * y1 - d2 * y2;
        return y2;
    }

    // Filters `count` samples of both lanes. With `masked`, a lane adds only its first
    // `valid[lane]` squares: a channel that ended earlier contributes nothing after its end.
    template <bool masked>
    void run(const double* left, const double* right, std::size_t count, const std::size_t* valid = nullptr) {
        Lanes s1 = z1, s2 = z2, t1 = w1, t2 = w2, s = sum;
        for (std::size_t i = 0; i < count; ++i) {
            const Lanes y = step(Lanes{left[i], right[i]}, s1, s2, t1, t2);
            if constexpr (masked) {
                const Lanes keep{i < valid[0] ? 1.0 : 0.0, i < valid[1] ? 1.0 : 0.0};
                s = s + y * y * keep;
            } else {
                s = s + y * y;
            }
        }
        z1 = s1, z2 = s2, w1 = t1, w2 = t2, sum = s;
    }
};

// One channel's running state across chunks.
struct Channel {
    double weight = 0;
    std::vector<double> buffer; // history, then the sanitised samples of this chunk
    std::size_t count = 0;      // samples of this chunk in buffer
    std::size_t added = 0;      // samples added in all
    bool ended = false;         // a block gave it fewer samples than another channel
};

struct Scan {
    double samplePeak = 0;
    double truePeak = 0;
    std::int64_t overs = 0;
    std::size_t first = SIZE_MAX; // earliest audible frame in any channel
    std::size_t last = 0;         // latest audible frame in any channel
    bool audible = false;
};

// What one pass over a run of samples found: peak, overs and the audible range (run indices).
struct RunScan {
    double peak = 0;
    std::int64_t overs = 0;
    std::size_t first = SIZE_MAX, last = 0;
};

// Copies `count` samples to `out`, replacing non-finite ones with 0 (each counts as an over).
void scanPlain(const double* in, double* out, std::size_t begin, std::size_t count, RunScan& run) {
    for (std::size_t i = begin; i < count; ++i) {
        double x = in[i];
        if (!std::isfinite(x)) {
            ++run.overs;
            x = 0;
        }
        const double a = std::abs(x);
        run.peak = std::max(run.peak, a);
        run.overs += a >= 1.0;
        if (a > audibleLevel) {
            if (run.first == SIZE_MAX) run.first = i;
            run.last = i;
        }
        out[i] = x;
    }
}

#if defined(__x86_64__)
// The same pass four samples at a time; comparisons and maxima are exact, so the figures
// are those of the plain loop.
__attribute__((target("avx"))) void scanFour(const double* in, double* out, std::size_t count, RunScan& run) {
    static constexpr int ones[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d fullScale = _mm256_set1_pd(1.0), audible = _mm256_set1_pd(audibleLevel);
    __m256d peak = _mm256_set1_pd(run.peak);
    std::size_t i = 0;
    for (; i + 3 < count; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(x, magnitude), infinity, _CMP_LT_OQ); // NaN: false
        const __m256d kept = _mm256_and_pd(x, finite);
        const __m256d a = _mm256_and_pd(kept, magnitude);
        _mm256_storeu_pd(out + i, kept);
        peak = _mm256_max_pd(peak, a);
        run.overs += ones[~_mm256_movemask_pd(finite) & 0xF] +
                     ones[_mm256_movemask_pd(_mm256_cmp_pd(a, fullScale, _CMP_GE_OQ))];
        if (const int heard = _mm256_movemask_pd(_mm256_cmp_pd(a, audible, _CMP_GT_OQ))) {
            if (run.first == SIZE_MAX)
                run.first = i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(heard)));
            run.last = i + 31 - static_cast<std::size_t>(__builtin_clz(static_cast<unsigned>(heard)));
        }
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, peak);
    run.peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
    scanPlain(in, out, i, count, run);
}

bool haveAVX() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

// Copies the `count` samples at `in`, frames begin… of the print, into the channel's buffer
// without non-finite values and updates peaks, overs and the audible range.
void scanChunk(Channel& channel, const double* in, std::size_t begin, std::size_t count, Scan& scan) {
    double* out = channel.buffer.data() + history;
    RunScan run;
    run.peak = scan.samplePeak;
#if defined(__x86_64__)
    if (haveAVX())
        scanFour(in, out, count, run);
    else
        scanPlain(in, out, 0, count, run);
#else
    scanPlain(in, out, 0, count, run);
#endif
    channel.count = count;
    scan.samplePeak = run.peak;
    scan.overs += run.overs;
    if (run.first != SIZE_MAX) {
        scan.first = std::min(scan.first, begin + run.first);
        scan.last = scan.audible ? std::max(scan.last, begin + run.last) : begin + run.last;
        scan.audible = true;
    }
}

// Keeps the last samples of this chunk as the filter history of the next one.
void keepHistory(Channel& channel) {
    if (channel.count == 0) return;
    double* b = channel.buffer.data();
    std::copy(b + channel.count, b + channel.count + history, b);
}

// The largest finite loudness of `powers`; a power of 0 gives minus infinity and is passed over.
std::optional<double> largestLoudness(const std::vector<double>& powers) {
    std::optional<double> largest;
    for (double p : powers) {
        const double l = loudness(p);
        if (std::isfinite(l) && (!largest || l > *largest)) largest = l;
    }
    return largest;
}

// Sum and count of the powers strictly above `gate`, added in index order.
std::pair<double, std::size_t> sumAbove(const std::vector<double>& powers, double gate) {
    double sum = 0;
    std::size_t count = 0;
    for (double p : powers)
        if (p > gate) sum += p, ++count;
    return {sum, count};
}

struct Gated {
    std::optional<double> maxMomentary, maxShortTerm, integrated, range;
};

Gated gate(const std::vector<double>& P) {
    Gated result;
    const std::size_t n = P.size();

    if (n >= 4) {
        std::vector<double> blocks(n - 3);
        for (std::size_t k = 0; k + 3 < n; ++k)
            blocks[k] = (P[k] + P[k + 1] + P[k + 2] + P[k + 3]) * 0.25;
        result.maxMomentary = largestLoudness(blocks);
        const auto [sum, kept] = sumAbove(blocks, absoluteGatePower);
        if (kept > 0) {
            const double threshold = 0.1 * (sum / static_cast<double>(kept));
            double gatedSum = 0;
            std::size_t gatedCount = 0;
            for (double b : blocks)
                if (b > absoluteGatePower && b > threshold) gatedSum += b, ++gatedCount;
            if (gatedCount > 0) result.integrated = loudness(gatedSum / static_cast<double>(gatedCount));
        }
    }

    if (n >= 30) {
        std::vector<double> windows(n - 29);
        double running = 0;
        for (std::size_t j = 0; j < 30; ++j)
            running += P[j];
        windows[0] = running / 30;
        for (std::size_t m = 1; m + 29 < n; ++m) {
            running += P[m + 29] - P[m - 1];
            windows[m] = running / 30;
        }
        result.maxShortTerm = largestLoudness(windows);
        const auto [sum, kept] = sumAbove(windows, absoluteGatePower);
        if (kept >= 2) {
            const double threshold = 0.01 * (sum / static_cast<double>(kept));
            std::vector<double> levels;
            for (double w : windows)
                if (w > absoluteGatePower && w > threshold) levels.push_back(loudness(w));
            std::sort(levels.begin(), levels.end());
            if (levels.size() >= 2) {
                const double top = static_cast<double>(levels.size() - 1);
                const auto lo = static_cast<std::size_t>(std::round(top * 0.1));
                const auto hi = static_cast<std::size_t>(std::round(top * 0.95));
                result.range = levels[hi] - levels[lo];
            }
        }
    }
    return result;
}

} // namespace

std::vector<double> LoudnessMeter::channelWeights(std::size_t count) {
    static const std::vector<double> five{1.0, 1.0, 1.0, 1.41, 1.41};
    static const std::vector<double> six{1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    if (count == 5) return five;
    if (count == 6) return six;
    return std::vector<double>(count, 1.0);
}

struct LoudnessMeter::State {
    double fs = 0;
    bool rateValid = false;
    std::size_t hop = 0;   // frames per 100 ms step; 0 when no loudness is measured
    std::size_t chunk = 0; // frames per piece of work
    std::vector<Channel> channels;
    std::vector<std::size_t> weighted; // the channels that weigh more than 0, in order
    std::vector<LaneFilter> filters;   // two weighted channels each
    std::vector<double> steps;         // the power of every 100 ms step, in order
    std::size_t frames = 0;            // frames added: the longest channel's samples
    Scan scan;

    // Frames begin…begin+frames−1, at most one chunk and never across a step's end; spans[c]
    // holds channel c's samples from `begin`, `available[c]` of them.
    void process(const std::span<const double>* spans, const std::size_t* available, std::size_t offset,
                 std::size_t begin, std::size_t frames);
};

LoudnessMeter::LoudnessMeter(double sampleRate, std::size_t channelCount) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.fs = sampleRate;
    s.rateValid = std::isfinite(sampleRate) && sampleRate > 0;
    if (s.rateValid) {
        const double h = std::max(1.0, std::round(0.1 * sampleRate));
        if (h < longestHop) s.hop = static_cast<std::size_t>(h);
    }
    s.chunk = std::clamp<std::size_t>(chunkSamples / std::max<std::size_t>(channelCount, 1), 1, chunkFrames);
    const std::vector<double> weights = channelWeights(channelCount);
    s.channels.resize(channelCount);
    for (std::size_t c = 0; c < channelCount; ++c) {
        s.channels[c].weight = weights[c];
        s.channels[c].buffer.assign(history + s.chunk, 0.0);
        if (weights[c] > 0) s.weighted.push_back(c);
    }
    s.filters.assign((s.weighted.size() + 1) / 2, LaneFilter(KWeighting::design(sampleRate)));
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::add(std::span<const std::span<const double>> block) {
    State& s = *state_;
    const std::size_t channelCount = s.channels.size();
    std::vector<std::size_t> available(channelCount, 0);
    std::size_t longest = 0;
    for (std::size_t c = 0; c < channelCount && c < block.size(); ++c) {
        if (!s.channels[c].ended) available[c] = block[c].size();
        longest = std::max(longest, available[c]);
    }
    for (std::size_t offset = 0; offset < longest;) {
        const std::size_t begin = s.frames + offset;
        std::size_t frames = std::min(longest - offset, s.chunk);
        if (s.hop) frames = std::min(frames, s.hop - begin % s.hop);
        s.process(block.data(), available.data(), offset, begin, frames);
        offset += frames;
    }
    for (std::size_t c = 0; c < channelCount; ++c) {
        s.channels[c].added += available[c];
        if (available[c] < longest) s.channels[c].ended = true;
    }
    s.frames += longest;
}

void LoudnessMeter::State::process(const std::span<const double>* spans, const std::size_t* available,
                                   std::size_t offset, std::size_t begin, std::size_t frames) {
    bool ragged = false;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        Channel& channel = channels[c];
        channel.count = available[c] > offset ? std::min(available[c] - offset, frames) : 0;
        if (channel.count) scanChunk(channel, spans[c].data() + offset, begin, channel.count, scan);
        if (channel.count < frames) {
            // The lane of a channel that has ended filters silence and adds nothing.
            std::fill(channel.buffer.begin() + static_cast<std::ptrdiff_t>(history + channel.count),
                      channel.buffer.begin() + static_cast<std::ptrdiff_t>(history + frames), 0.0);
            ragged = true;
        }
    }

    if (hop) {
        static const std::vector<double> silence(history + chunkFrames, 0.0); // beside an odd channel out
        for (std::size_t g = 0; g < filters.size(); ++g) {
            const Channel& left = channels[weighted[2 * g]];
            const Channel* right = 2 * g + 1 < weighted.size() ? &channels[weighted[2 * g + 1]] : nullptr;
            const double* l = left.buffer.data() + history;
            const double* r = right ? right->buffer.data() + history : silence.data() + history;
            if (ragged) {
                const std::size_t valid[2] = {left.count, right ? right->count : 0};
                filters[g].run<true>(l, r, frames, valid);
            } else {
                filters[g].run<false>(l, r, frames);
            }
        }
        const std::size_t end = begin + frames;
        if (end % hop == 0) {
            // A step counts only when the first channel reaches its end.
            if (channels.front().added + available[0] >= end) {
                double power = 0;
                for (std::size_t i = 0; i < weighted.size(); ++i)
                    power += channels[weighted[i]].weight * filters[i / 2].sum[i % 2] / static_cast<double>(hop);
                steps.push_back(power);
            }
            for (LaneFilter& filter : filters)
                filter.sum = Lanes{};
        }
    }

    for (Channel& channel : channels) {
        if (channel.count)
            scan.truePeak =
                std::max(scan.truePeak, TruePeak::peakContinued({channel.buffer.data(), history + channel.count}, fs));
        keepHistory(channel);
    }
}

LoudnessMeasurement LoudnessMeter::measurement() const {
    const State& s = *state_;
    LoudnessMeasurement m;
    // A non-finite rate would make the receipt's JSON unreadable (it writes as null).
    m.sampleRate = std::isfinite(s.fs) ? s.fs : 0;
    m.channelCount = static_cast<std::int64_t>(s.channels.size());
    if (s.channels.empty()) return m;

    const std::size_t F = s.channels.front().added;
    if (s.rateValid && F > 0) {
        const double frames = static_cast<double>(F);
        m.durationSeconds = frames / s.fs;
        // A longer later channel may be audible past the first channel's end: no trailing silence.
        const std::size_t last = std::min(s.scan.last, F - 1);
        m.leadingSilenceMs = static_cast<double>(std::min(F, s.scan.first)) / s.fs * 1000;
        m.trailingSilenceMs =
            s.scan.audible ? static_cast<double>(F - 1 - last) / s.fs * 1000 : frames / s.fs * 1000;
    }

    const Gated gated = gate(s.steps);
    m.integratedLUFS = finite(gated.integrated);
    m.maxMomentaryLUFS = finite(gated.maxMomentary);
    m.maxShortTermLUFS = finite(gated.maxShortTerm);
    m.loudnessRangeLU = finite(gated.range);
    if (s.scan.truePeak > 0) m.truePeakDBTP = finite(20 * std::log10(s.scan.truePeak));
    if (s.scan.samplePeak > 0) m.samplePeakDBFS = finite(20 * std::log10(s.scan.samplePeak));
    m.overCount = s.scan.overs;
    return m;
}

LoudnessMeasurement LoudnessMeter::measure(const AudioBuffer& buffer) {
    LoudnessMeter meter(buffer.sampleRate, buffer.channels.size());
    const std::vector<std::span<const double>> channels(buffer.channels.begin(), buffer.channels.end());
    meter.add(channels);
    return meter.measurement();
}

LoudnessMeter::FileMeasurement LoudnessMeter::measureFile(const std::filesystem::path& path) {
    WAVMeter meter;
    WAVFile::readBlocks(path, [&meter](std::string_view bytes) { meter.feed(bytes); });
    if (std::optional<FileMeasurement> measured = meter.finish()) return *std::move(measured);
    // A format chunk after the samples changed how they are coded: decode the file whole.
    WAVFile::Contents contents = WAVFile::read(path);
    return {measure(contents.buffer), contents.format};
}

} // namespace ZuzaridiZid
