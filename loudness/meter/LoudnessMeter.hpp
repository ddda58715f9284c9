#pragma once

#include "loudness/meter/AudioBuffer.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace ZuzaridiZid {

/// BS.1770 loudness of a print: K-weighting, channel weights, 400 ms blocks with the absolute
/// and relative gates, momentary and short-term maxima, EBU loudness range, true and sample
/// peak, overs and leading and trailing silence.
///
/// One meter measures one print, fed its frames in blocks of any size; the figures do not
/// depend on where the blocks begin and end. It keeps only running state (filter memories, the
/// power of every 100 ms step, the true-peak history, peaks, overs, silence), so its memory
/// grows by one number per 100 ms of audio, never with the samples. Never fails; one thread
/// at a time.
class LoudnessMeter {
public:
    static constexpr double absoluteGateLUFS = -70.0;
    static constexpr double relativeGateLU = -10.0;

    /// What measureFile() returns.
    struct FileMeasurement {
        LoudnessMeasurement measurement;
        WAVFormat format;
    };

    /// A meter for `channelCount` channels at `sampleRate` Hz. A rate that is not a finite
    /// positive number leaves every loudness figure absent and the duration and silences 0.
    LoudnessMeter(double sampleRate, std::size_t channelCount);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    /// Adds the next frames: one span of samples per channel, in channel order. A non-finite
    /// sample counts as an over and as 0 everywhere else. The spans normally have one length;
    /// a channel given fewer samples than another has ended and takes none from then on (a
    /// missing span gives none). The first channel's samples are the print's duration.
    void add(std::span<const std::span<const double>> channels);

    /// The figures of everything added so far. Figures that cannot be measured are absent (see
    /// LoudnessMeasurement).
    LoudnessMeasurement measurement() const;

    /// Measures a whole buffer: one meter fed every channel at once. A channel shorter than
    /// the first adds nothing past its end.
    static LoudnessMeasurement measure(const AudioBuffer& buffer);

    /// Reads the WAV file at `path` once, in blocks, decoding and measuring as it goes, so its
    /// samples are never held whole. Throws WAVError as WAVFile::read() does on the same file.
    static FileMeasurement measureFile(const std::filesystem::path& path);

    /// Weight per channel in file order: 5 channels L R C Ls Rs, 6 channels L R C LFE Ls Rs
    /// (the LFE weighs 0, surrounds 1.41); any other count weighs every channel 1.
    static std::vector<double> channelWeights(std::size_t count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ZuzaridiZid
