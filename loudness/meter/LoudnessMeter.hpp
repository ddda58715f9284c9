#pragma once

#include "loudness/meter/AudioBuffer.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace ZuzaridiZid {

/// BS.1770 loudness of a decoded print: K-weighting, channel weights, 400 ms blocks with the
/// absolute and relative gates, momentary and short-term maxima, EBU loudness range, true and
/// sample peak, overs and leading and trailing silence. Pure: any thread, never fails.
struct LoudnessMeter {
    static constexpr double absoluteGateLUFS = -70.0;
    static constexpr double relativeGateLU = -10.0;

    /// What measureFile() returns.
    struct FileMeasurement {
        LoudnessMeasurement measurement;
        WAVFormat format;
    };

    /// Measures `buffer`. Figures that cannot be measured are absent (see LoudnessMeasurement).
    /// A non-finite sample counts as an over and as 0 everywhere else. A sample rate that is
    /// not a finite positive number leaves every loudness figure absent and the duration and
    /// silences 0. A channel shorter than the first adds nothing past its end.
    static LoudnessMeasurement measure(const AudioBuffer& buffer);

    /// Reads and decodes the WAV file at `path`, then measures it. Throws WAVError (io for a
    /// file that cannot be read).
    static FileMeasurement measureFile(const std::filesystem::path& path);

    /// Weight per channel in file order: 5 channels L R C Ls Rs, 6 channels L R C LFE Ls Rs
    /// (the LFE weighs 0, surrounds 1.41); any other count weighs every channel 1.
    static std::vector<double> channelWeights(std::size_t count);

    LoudnessMeter() = delete;
};

} // namespace ZuzaridiZid
