/*
 * Makes repeatable signals and computes reference figures from them by direct, unoptimised loops.
 * plainMeasure() takes peaks and silences from the raw samples, then filters each weighted channel
 * and sums its power into 100 ms steps. Loudness figures come from those steps alone: groups of 4
 * for momentary and integrated loudness, groups of 30 for short-term loudness and range. It shares
 * the coefficient table, K-weighting and channel weights with the library, so an error in those
 * would not show up as a difference.
 */
#pragma once

// Test signals and the plain, one-channel-at-a-time meter that the fast one must match.

#include "loudness/meter/AudioBuffer.hpp"
#include "loudness/meter/KWeighting.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/meter/TruePeak.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace TestSignals {

/// Uniform white noise in ±amplitude, the same on every platform for a seed.
inline std::vector<double> noise(std::size_t length, double amplitude, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<double> x(length);
    // The top 53 bits of a draw scale exactly to [0, 1), then to [−1, 1). The standard fixes this
    // generator's output but not that of its distributions, hence the scaling by hand.
    for (double& v : x)
        v = amplitude * (2.0 * double(generator() >> 11) * 0x1p-53 - 1.0);
    return x;
}

/// A sine of `frequency` Hz whose amplitude follows `segments` of (dBFS, seconds).
inline std::vector<double> tone(double rate, double frequency,
                                const std::vector<std::pair<double, double>>& segments) {
    std::vector<double> x;
    for (const auto& [level, seconds] : segments) {
        // Very low levels become exact zeros, giving true digital silence; −20 gives 0.1.
        const double amplitude = level <= -200 ? 0.0 : std::pow(10.0, level / 20);
        const auto count = static_cast<std::size_t>(std::llround(seconds * rate));
        for (std::size_t i = 0; i < count; ++i) {
            // Time runs on from the total length so far, so the phase continues across segments
            // and only the amplitude jumps.
            const double t = double(x.size()) / rate;
            x.push_back(amplitude * std::sin(2 * M_PI * frequency * t));
        }
    }
    return x;
}

inline ZuzaridiZid::AudioBuffer stereo(double rate, const std::vector<double>& left,
                                       const std::vector<double>& right) {
    return ZuzaridiZid::AudioBuffer{rate, {left, right}};
}

/// The largest distance of any channel's sample from `expected` at the same index; infinity
/// when a channel's length is not `expected`'s. For a print held against a sum of stems.
inline double largestDifference(const ZuzaridiZid::AudioBuffer& buffer, const std::vector<double>& expected) {
    double worst = 0;
    for (const auto& channel : buffer.channels) {
        if (channel.size() != expected.size()) return INFINITY;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(channel[i] - expected[i]));
    }
    return worst;
}

/// The polyphase true peak written as plainly as it can be.
inline double plainTruePeak(const std::vector<double>& x, double rate) {
    const auto& h = ZuzaridiZid::TruePeak::phases();
    std::vector<int> phases{0, 1, 2, 3};
    if (rate >= 192000)
        phases.clear();
    else if (rate >= 96000)
        phases = {0, 2};
    double peak = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        peak = std::max(peak, std::abs(x[n]));
        for (int p : phases) {
            double y = 0;
            // Stopping at k = n treats everything before the channel as zero.
            for (std::size_t k = 0; k <= std::min<std::size_t>(11, n); ++k)
                y += h[p][k] * x[n - k];
            peak = std::max(peak, std::abs(y));
        }
    }
    return peak;
}

/// The whole measurement, one channel at a time, every sum in index order. For finite
/// samples and a positive rate. A channel shorter than the first adds no power past its end;
/// one audible past the first channel's end leaves no trailing silence.
inline ZuzaridiZid::LoudnessMeasurement plainMeasure(const ZuzaridiZid::AudioBuffer& buffer) {
    using ZuzaridiZid::LoudnessMeasurement;
    const double fs = buffer.sampleRate;
    const std::size_t C = buffer.channels.size();
    const std::size_t F = C ? buffer.channels[0].size() : 0;
    LoudnessMeasurement m;
    m.sampleRate = fs;
    m.channelCount = std::int64_t(C);
    double samplePeak = 0, truePeak = 0;
    // F and −1 mean that nothing audible was found, which makes both silences the full duration.
    std::size_t first = F;
    std::ptrdiff_t last = -1;
    for (const auto& channel : buffer.channels) {
        for (std::size_t i = 0; i < channel.size(); ++i) {
            const double a = std::abs(channel[i]);
            samplePeak = std::max(samplePeak, a);
            if (a >= 1.0) ++m.overCount;
            // Strictly above −80 dBFS counts as audible; exactly 0.0001 is still silence.
            if (a > 0.0001) first = std::min(first, i), last = std::max(last, std::ptrdiff_t(i));
        }
        truePeak = std::max(truePeak, plainTruePeak(channel, fs));
    }
    if (F > 0) {
        m.durationSeconds = double(F) / fs;
        m.leadingSilenceMs = double(std::min(F, first)) / fs * 1000;
        // Audio in a longer channel past the first one's end is pulled back to the last frame,
        // giving 0 instead of a negative silence. With 48000 frames at 48 kHz and last = 47519,
        // the result is 480 frames, or 10 ms.
        last = std::min(last, std::ptrdiff_t(F) - 1);
        m.trailingSilenceMs =
            last >= 0 ? double(std::ptrdiff_t(F) - 1 - last) / fs * 1000 : double(F) / fs * 1000;
    }
    // At least 1, so a tiny rate cannot cause a division by zero. At 48 kHz a step is 4800 frames;
    // 10000 frames make two steps and the last 400 add no power.
    const std::size_t hop = std::max<std::size_t>(1, std::size_t(std::llround(0.1 * fs)));
    const std::size_t n = F / hop;
    std::vector<double> P(n, 0.0);
    const auto weights = ZuzaridiZid::LoudnessMeter::channelWeights(C);
    for (std::size_t c = 0; c < C; ++c) {
        if (weights[c] <= 0) continue;
        // Filtered in place, so it works on a copy.
        std::vector<double> y = buffer.channels[c];
        ZuzaridiZid::KWeighting::apply(y, fs);
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0;
            for (std::size_t i = j * hop; i < std::min(j * hop + hop, y.size()); ++i)
                sum += y[i] * y[i];
            // Dividing by the full hop even where the channel ended early counts its missing
            // samples as zeros.
            P[j] += weights[c] * sum / double(hop);
        }
    }
    auto L = [](double p) { return 10 * std::log10(p) - 0.691; };
    // The power at which L gives −70, so gating compares powers without taking logarithms.
    const double gate = 1.1724653045822981e-07;
    if (n >= 4) {
        std::vector<double> B;
        // Blocks overlap by three steps: 4 steps give one block, 10 give seven.
        for (std::size_t k = 0; k + 3 < n; ++k)
            B.push_back((P[k] + P[k + 1] + P[k + 2] + P[k + 3]) * 0.25);
        for (double b : B)
            if (std::isfinite(L(b)))
                m.maxMomentaryLUFS = std::max(m.maxMomentaryLUFS.value_or(-INFINITY), L(b));
        double sum = 0, count = 0;
        for (double b : B)
            if (b > gate) sum += b, ++count;
        if (count > 0) {
            // A tenth of the mean power is 10 LU below it. Equal numbers of blocks at 0.01 and
            // 0.0001 average 0.00505, so the threshold 0.000505 drops the quiet ones and the
            // result is −20.691.
            const double t = 0.1 * (sum / count);
            double s2 = 0, c2 = 0;
            for (double b : B)
                if (b > gate && b > t) s2 += b, ++c2;
            if (c2 > 0) m.integratedLUFS = L(s2 / c2);
        }
    }
    if (n >= 30) {
        std::vector<double> S;
        double running = 0;
        for (std::size_t j = 0; j < 30; ++j)
            running += P[j];
        S.push_back(running / 30);
        for (std::size_t k = 1; k + 29 < n; ++k) {
            running += P[k + 29] - P[k - 1];
            S.push_back(running / 30);
        }
        // Rounding in the running sum can leave zero or a slightly negative power after loud
        // audio; L is then not finite and the value is passed over.
        for (double s : S)
            if (std::isfinite(L(s)))
                m.maxShortTermLUFS = std::max(m.maxShortTermLUFS.value_or(-INFINITY), L(s));
        double sum = 0, count = 0;
        for (double s : S)
            if (s > gate) sum += s, ++count;
        if (count >= 2) {
            // The range uses a gate 20 LU below the mean, wider than the 10 LU of integrated
            // loudness.
            const double t = 0.01 * (sum / count);
            std::vector<double> kept;
            for (double s : S)
                if (s > gate && s > t) kept.push_back(L(s));
            std::sort(kept.begin(), kept.end());
            if (kept.size() >= 2) {
                // Percentiles are picked by nearest index without interpolation: 21 kept values
                // give kept[19] − kept[2].
                const double top = double(kept.size() - 1);
                m.loudnessRangeLU =
                    kept[std::size_t(std::round(top * 0.95))] - kept[std::size_t(std::round(top * 0.1))];
            }
        }
    }
    // A zero peak has no finite level, so the figure stays absent.
    if (truePeak > 0) m.truePeakDBTP = 20 * std::log10(truePeak);
    if (samplePeak > 0) m.samplePeakDBFS = 20 * std::log10(samplePeak);
    return m;
}

} // namespace TestSignals
