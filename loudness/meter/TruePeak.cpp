/*
 * Finds the largest magnitude a channel reaches at and between its samples, by running a 12-tap
 * filter once per phase at each position. peak() and peakContinued() ask factor() whether to
 * interpolate, and if so hand a range to peakOfRange(), which picks a kernel for the factor and
 * the processor. The kernels read 11 samples behind each position without checking, so those must
 * exist: peakContinued() gets them from its caller, peak() puts zeros before the first positions.
 * The coefficient table and the AVX flag are the only shared state, each set once and constant
 * afterwards.
 */
#include "loudness/meter/TruePeak.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ZuzaridiZid {
namespace {

using Taps = std::array<double, 12>;

// Each interpolated value is Σ h[k]·x[n−k] added for k = 0…11 in that order, so every path
// below gives the same figures bit for bit as the plain loop.
#if !defined(__x86_64__)
double peakScalar(const double* x, std::size_t begin, std::size_t end, const Taps* const* taps,
                  int phaseCount) {
    double peak = 0;
    for (std::size_t n = begin; n < end; ++n) {
        // The samples compete as well, since no phase reproduces them exactly: a lone 1.0 yields
        // at most about 0.972 from the filter.
        peak = std::max(peak, std::abs(x[n]));
        for (int p = 0; p < phaseCount; ++p) {
            const Taps& h = *taps[p];
            double y = h[0] * x[n];
            for (std::size_t k = 1; k < 12; ++k)
                y += h[k] * x[n - k];
            peak = std::max(peak, std::abs(y));
        }
    }
    return peak;
}
#endif

#if defined(__x86_64__)
// Two phases per SSE2 register: part of the x86-64 baseline, so no dispatch.
double peakTwoLanes(const double* x, std::size_t begin, std::size_t end, const Taps& h0, const Taps& h1) {
    // Register k holds coefficient k of both phases, h0 in the low lane and h1 in the high one, so
    // one multiplication by a repeated sample advances both sums.
    __m128d c[12];
    for (std::size_t k = 0; k < 12; ++k)
        c[k] = _mm_set_pd(h1[k], h0[k]);
    // Every bit but the sign, so an AND with it gives the absolute value.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d peak = _mm_setzero_pd();
    for (std::size_t n = begin; n < end; ++n) {
        const __m128d newest = _mm_set1_pd(x[n]);
        __m128d y = _mm_mul_pd(c[0], newest);
        for (std::size_t k = 1; k < 12; ++k)
            y = _mm_add_pd(y, _mm_mul_pd(c[k], _mm_set1_pd(x[n - k])));
        peak = _mm_max_pd(peak, _mm_and_pd(newest, magnitude));
        peak = _mm_max_pd(peak, _mm_and_pd(y, magnitude));
    }
    // The scalar read takes the low lane only, so unpackhi first brings the high lane down.
    return std::max(_mm_cvtsd_f64(peak), _mm_cvtsd_f64(_mm_unpackhi_pd(peak, peak)));
}

// All four phases in one AVX register; multiply and add stay separate (no FMA) so the
// rounding matches the plain loop.
__attribute__((target("avx"))) double peakFourLanes(const double* x, std::size_t begin, std::size_t end,
                                                    const TruePeak::Phases& h) {
    __m256d c[12];
    for (std::size_t k = 0; k < 12; ++k)
        c[k] = _mm256_set_pd(h[3][k], h[2][k], h[1][k], h[0][k]);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    // One peak per position of the pair keeps the two chains independent until the final maximum.
    __m256d peakA = _mm256_setzero_pd(), peakB = _mm256_setzero_pd();
    std::size_t n = begin;
    // Two positions per turn: their sums are independent, which hides the add latency.
    for (; n + 1 < end; n += 2) {
        const __m256d newestA = _mm256_broadcast_sd(x + n);
        const __m256d newestB = _mm256_broadcast_sd(x + n + 1);
        __m256d a = _mm256_mul_pd(c[0], newestA);
        __m256d b = _mm256_mul_pd(c[0], newestB);
        for (std::size_t k = 1; k < 12; ++k) {
            a = _mm256_add_pd(a, _mm256_mul_pd(c[k], _mm256_broadcast_sd(x + n - k)));
            b = _mm256_add_pd(b, _mm256_mul_pd(c[k], _mm256_broadcast_sd(x + n + 1 - k)));
        }
        peakA = _mm256_max_pd(peakA, _mm256_and_pd(newestA, magnitude));
        peakB = _mm256_max_pd(peakB, _mm256_and_pd(newestB, magnitude));
        peakA = _mm256_max_pd(peakA, _mm256_and_pd(a, magnitude));
        peakB = _mm256_max_pd(peakB, _mm256_and_pd(b, magnitude));
    }
    // Takes the position left over from an odd count: with begin 11 and end 14 the paired loop
    // does 11 and 12, and this one does 13.
    for (; n < end; ++n) {
        const __m256d newest = _mm256_broadcast_sd(x + n);
        __m256d a = _mm256_mul_pd(c[0], newest);
        for (std::size_t k = 1; k < 12; ++k)
            a = _mm256_add_pd(a, _mm256_mul_pd(c[k], _mm256_broadcast_sd(x + n - k)));
        peakA = _mm256_max_pd(peakA, _mm256_and_pd(newest, magnitude));
        peakA = _mm256_max_pd(peakA, _mm256_and_pd(a, magnitude));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_max_pd(peakA, peakB));
    return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// Two phases, four consecutive positions per AVX register: the twelve input vectors are
// plain unaligned loads shared by both phases, so no lane shuffling is needed.
__attribute__((target("avx"))) double peakTwoPhasesFourPositions(const double* x, std::size_t begin,
                                                                 std::size_t end, const Taps& h0,
                                                                 const Taps& h1) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d peak = _mm256_setzero_pd();
    std::size_t n = begin;
    // The bound keeps the newest load, x[n…n+3], inside the range, and adding to n avoids the
    // unsigned wrap that end − 3 could give. With begin 11 and end 22, the turns at 11 and 15
    // leave 19…21 for the tail.
    for (; n + 3 < end; n += 4) {
        const __m256d newest = _mm256_loadu_pd(x + n);
        __m256d a = _mm256_mul_pd(_mm256_set1_pd(h0[0]), newest);
        __m256d b = _mm256_mul_pd(_mm256_set1_pd(h1[0]), newest);
        for (std::size_t k = 1; k < 12; ++k) {
            // Lane i holds x[n + i − k], the same four positions seen k samples earlier; at k = 11
            // and n = 11 the load starts exactly at x[0].
            const __m256d older = _mm256_loadu_pd(x + n - k);
            a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(h0[k]), older));
            b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_set1_pd(h1[k]), older));
        }
        peak = _mm256_max_pd(peak, _mm256_and_pd(newest, magnitude));
        peak = _mm256_max_pd(peak, _mm256_and_pd(a, magnitude));
        peak = _mm256_max_pd(peak, _mm256_and_pd(b, magnitude));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, peak);
    const double head = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
    // The tail can start at any n because the filter's history is read from x itself, not carried
    // between the kernels.
    return n < end ? std::max(head, peakTwoLanes(x, n, end, h0, h1)) : head;
}

// Must be true before either AVX kernel is called, because a processor without AVX cannot execute
// their instructions. The static makes the query run once.
bool haveAVX() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

// Positions begin…end−1 of `x`, each with 11 readable samples before it.
double peakOfRange(const double* x, std::size_t begin, std::size_t end, int factor) {
    const TruePeak::Phases& h = TruePeak::phases();
    // Twofold oversampling uses every other phase, 0 and 2, which lie half a sample period apart;
    // 0 and 1 would be only a quarter apart.
    if (factor == 2) {
#if defined(__x86_64__)
        if (haveAVX()) return peakTwoPhasesFourPositions(x, begin, end, h[0], h[2]);
        return peakTwoLanes(x, begin, end, h[0], h[2]);
#else
        const Taps* taps[] = {&h[0], &h[2]};
        return peakScalar(x, begin, end, taps, 2);
#endif
    }
#if defined(__x86_64__)
    if (haveAVX()) return peakFourLanes(x, begin, end, h);
    // Two passes cover the four phases. Both also look at the plain samples, which cannot change a
    // maximum.
    return std::max(peakTwoLanes(x, begin, end, h[0], h[1]), peakTwoLanes(x, begin, end, h[2], h[3]));
#else
    const Taps* taps[] = {&h[0], &h[1], &h[2], &h[3]};
    return peakScalar(x, begin, end, taps, 4);
#endif
}

double largestMagnitude(std::span<const double> samples) {
    double peak = 0;
    for (double x : samples)
        peak = std::max(peak, std::abs(x));
    return peak;
}

} // namespace

const TruePeak::Phases& TruePeak::phases() {
    static const Phases table = [] {
        const Taps phase0 = {0.0017089843750,  0.0109863281250,  -0.0196533203125, 0.0332031250000,
                             -0.0594482421875, 0.1373291015625,  0.9721679687500,  -0.1022949218750,
                             0.0476074218750,  -0.0266113281250, 0.0148925781250,  -0.0083007812500};
        const Taps phase1 = {-0.0291748046875, 0.0292968750000,  -0.0517578125000, 0.0891113281250,
                             -0.1665039062500, 0.4650878906250,  0.7797851562500,  -0.2003173828125,
                             0.1015625000000,  -0.0582275390625, 0.0330810546875,  -0.0189208984375};
        // The filter is symmetric, so two phases define all four: phase 2 is phase 1 backwards and
        // phase 3 is phase 0 backwards. phases[2][0], for example, becomes −0.0189208984375, the
        // last value of phase 1.
        Phases phases{phase0, phase1, phase1, phase0};
        std::reverse(phases[2].begin(), phases[2].end());
        std::reverse(phases[3].begin(), phases[3].end());
        return phases;
    }();
    return table;
}

// Comparisons with NaN are false, so such a rate falls through to 4.
int TruePeak::factor(double sampleRate) {
    if (sampleRate >= 192000) return 1;
    if (sampleRate >= 96000) return 2;
    return 4;
}

double TruePeak::peakContinued(std::span<const double> samples, double sampleRate) {
    // With no sample after the history there is nothing to measure, and a shorter span could not
    // be split at historyLength below.
    if (samples.size() <= historyLength) return 0;
    const int f = factor(sampleRate);
    // The history is skipped here too, so a peak from the previous run is not counted again in
    // this one.
    if (f == 1) return largestMagnitude(samples.subspan(historyLength));
    return peakOfRange(samples.data(), historyLength, samples.size(), f);
}

double TruePeak::peak(std::span<const double> samples, double sampleRate) {
    if (samples.empty()) return 0;
    const int f = factor(sampleRate);
    if (f == 1) return largestMagnitude(samples);
    // The first positions read before the start: give them a run of zeros to read instead.
    std::array<double, 2 * historyLength> head{};
    // Samples go in after 11 zeros. Three samples land at 11…13 and only those are measured; of
    // twenty, the first 11 are measured here and samples 11…19 by the next call, which finds its
    // history in the span itself.
    const std::size_t headCount = std::min(samples.size(), historyLength);
    std::copy_n(samples.begin(), headCount, head.begin() + historyLength);
    double result = peakOfRange(head.data(), historyLength, historyLength + headCount, f);
    if (samples.size() > historyLength)
        result = std::max(result, peakOfRange(samples.data(), historyLength, samples.size(), f));
    return result;
}

// A linear peak of 0.5 gives about −6.02; zero is caught first.
double TruePeak::dBTP(std::span<const double> samples, double sampleRate) {
    const double linear = peak(samples, sampleRate);
    return linear > 0 ? 20 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

} // namespace ZuzaridiZid
