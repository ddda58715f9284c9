#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace ZuzaridiZid {

/// Inter-sample peak of one channel by polyphase oversampling with the 48-tap interpolation
/// filter of ITU-R BS.1770-4 Annex 2. Samples are expected to be finite (the meter replaces
/// non-finite ones with 0 first). Pure: any thread, no allocation.
struct TruePeak {
    /// Four phases of twelve coefficients; coefficient 0 applies to the newest sample.
    using Phases = std::array<std::array<double, 12>, 4>;
    static const Phases& phases();

    /// Samples before the current one that the filter reads.
    static constexpr std::size_t historyLength = 11;

    /// Oversampling factor: 4 below 96 kHz (and for a rate that is not a number), 2 from 96 kHz
    /// to below 192 kHz, 1 from 192 kHz.
    static int factor(double sampleRate);

    /// Largest of every |sample| and every interpolated value, linear; 0 for an empty channel.
    /// The filter starts from silence and is not run past the last sample.
    static double peak(std::span<const double> samples, double sampleRate);

    /// peak() for a channel that continues earlier samples: the first historyLength values of
    /// `samples` are the samples before this run (zeros at the start of a channel) and only
    /// feed the filter; the rest are measured.
    static double peakContinued(std::span<const double> samples, double sampleRate);

    /// 20·log10(peak()) in dBTP; minus infinity when the peak is 0.
    static double dBTP(std::span<const double> samples, double sampleRate);

    TruePeak() = delete;
};

} // namespace ZuzaridiZid
