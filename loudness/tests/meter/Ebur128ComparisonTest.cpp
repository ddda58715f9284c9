// The meter against libebur128, an independent BS.1770 implementation, on the same signals.

#include "loudness/meter/LoudnessMeter.hpp"

#include "loudness/testing/TestSignals.hpp"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <memory>

using namespace ZuzaridiZid;

namespace {

constexpr double loudnessTolerance = 0.02;  // LU: integrated, max momentary, max short-term
constexpr double toneRangeTolerance = 0.1;  // LU: loudness range of stepped tones
constexpr double noiseRangeTolerance = 0.5; // LU: loudness range of noise
constexpr double truePeakTolerance = 0.3;   // dB: the two interpolation filters differ

// The loudness fields are in LUFS, the range in LU, but both peaks are linear amplitudes that the
// test converts to dB. The two maxima start at minus infinity so that the first reading replaces
// them, however low it is.
struct Peer {
    double integrated = 0, maxMomentary = -INFINITY, maxShortTerm = -INFINITY, range = 0, truePeak = 0,
           samplePeak = 0;
};

// libebur128 with our channel weights, fed 100 ms at a time so that its momentary and
// short-term values can be read at the same block boundaries as ours.
Peer measureWithLibebur128(const AudioBuffer& buffer) {
    const auto channels = unsigned(buffer.channels.size());
    const auto rate = static_cast<unsigned long>(buffer.sampleRate);
    // ebur128_destroy takes the address of the state pointer, so the deleter passes &s of its own
    // copy.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(channels, rate,
                     EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_LRA |
                         EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    const std::vector<double> weights = LoudnessMeter::channelWeights(channels);
    // The channel map is set explicitly so both meters weigh channels alike: weight 0 becomes an
    // unused channel, 1.41 a surround one and the rest a front one with weight 1. The exact
    // comparison with 1.41 needs channelWeights to return that very literal.
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state.get(), c,
                            weights[c] == 0      ? EBUR128_UNUSED
                            : weights[c] == 1.41 ? EBUR128_LEFT_SURROUND
                                                 : EBUR128_LEFT);

    // One hop is 100 ms, for example 4410 frames at 44.1 kHz or 9600 at 96 kHz.
    const std::size_t hop = std::size_t(std::llround(buffer.sampleRate / 10));
    const std::size_t frames = buffer.channels[0].size();
    std::vector<double> interleaved(hop * channels);
    Peer peer;
    // Only whole hops are fed, so a remainder would be left out of the peer's figures. The cases
    // below all fill whole hops: 3.5 s at 96 kHz is exactly 35.
    for (std::size_t step = 0; (step + 1) * hop <= frames; ++step) {
        for (std::size_t f = 0; f < hop; ++f)
            for (unsigned c = 0; c < channels; ++c)
                interleaved[f * channels + c] = buffer.channels[c][step * hop + f];
        ebur128_add_frames_double(state.get(), interleaved.data(), hop);
        double value;
        // Step 3 completes the first four hops, a full 400 ms window. Earlier readings would cover
        // a window that is not yet filled.
        if (step >= 3 && ebur128_loudness_momentary(state.get(), &value) == EBUR128_SUCCESS)
            peer.maxMomentary = std::max(peer.maxMomentary, value);
        // Likewise, 30 hops make the first full 3 s window, which ends at step 29.
        if (step >= 29 && ebur128_loudness_shortterm(state.get(), &value) == EBUR128_SUCCESS)
            peer.maxShortTerm = std::max(peer.maxShortTerm, value);
    }
    ebur128_loudness_global(state.get(), &peer.integrated);
    ebur128_loudness_range(state.get(), &peer.range);
    for (unsigned c = 0; c < channels; ++c) {
        // The library reports peaks per channel, while the meter gives one figure for the whole
        // buffer, so the largest is kept.
        double value = 0;
        ebur128_true_peak(state.get(), c, &value);
        peer.truePeak = std::max(peer.truePeak, value);
        ebur128_sample_peak(state.get(), c, &value);
        peer.samplePeak = std::max(peer.samplePeak, value);
    }
    return peer;
}

} // namespace

TEST(Ebur128Comparison, AgreesOnNoiseSurroundAndSteppedProgrammes) {
    struct Case {
        const char* name;
        AudioBuffer buffer;
        double rangeTolerance;
    };
    // Channels get falling levels (0.5, 0.25, 0.167 and so on), so a mix-up of channels and
    // weights would move the result. The four-sample sum above 48 kHz can run in place because it
    // reads only samples at or after the one it overwrites. Its factor 0.5 keeps the power of
    // independent samples, since 4 × 0.5² = 1.
    auto noiseBuffer = [](double rate, std::size_t channels, double seconds) {
        AudioBuffer buffer{rate, {}};
        for (std::size_t c = 0; c < channels; ++c)
            buffer.channels.push_back(
                TestSignals::noise(std::size_t(rate * seconds), 0.5 / double(c + 1), 40 + c));
        // Above 48 kHz keep the noise in the audio band, as real prints are: the two meters'
        // interpolation filters differ most near the Nyquist frequency.
        if (rate > 48000)
            for (auto& channel : buffer.channels)
                for (std::size_t i = 0; i + 4 < channel.size(); ++i)
                    channel[i] = (channel[i] + channel[i + 1] + channel[i + 2] + channel[i + 3]) * 0.5;
        return buffer;
    };
    // Noise whose level steps every two seconds gives both gates and the range work to do.
    AudioBuffer stepped = noiseBuffer(48000, 2, 12);
    // These are gains in dB relative to the noise. At 48 kHz, 96000 samples are two seconds, so 12
    // s use indices 0 to 5 exactly; a longer buffer would read past the array.
    const double levels[] = {0, -6, -12, -30, -3, -80};
    for (auto& channel : stepped.channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] *= std::pow(10.0, levels[i / 96000] / 20);
    const auto tone = TestSignals::tone(48000, 997, {{-18, 4}, {-28, 4}, {-23, 4}});

    // The 6-channel case is the one that reaches the unused-channel mapping, because its fourth
    // weight is 0.
    const Case cases[] = {
        {"stereo noise at 44.1 kHz", noiseBuffer(44100, 2, 4), noiseRangeTolerance},
        {"stereo noise at 48 kHz", noiseBuffer(48000, 2, 4), noiseRangeTolerance},
        {"5.0 noise at 96 kHz", noiseBuffer(96000, 5, 3.5), noiseRangeTolerance},
        {"6-channel noise at 96 kHz", noiseBuffer(96000, 6, 3.5), noiseRangeTolerance},
        {"level-stepped noise", stepped, noiseRangeTolerance},
        {"level-stepped tone", TestSignals::stereo(48000, tone, tone), toneRangeTolerance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessMeasurement ours = LoudnessMeter::measure(c.buffer);
        const Peer peer = measureWithLibebur128(c.buffer);
        // The figures are optional and are dereferenced below, so a missing one has to end the
        // test here.
        ASSERT_TRUE(ours.integratedLUFS && ours.maxMomentaryLUFS && ours.maxShortTermLUFS &&
                    ours.loudnessRangeLU);
        EXPECT_NEAR(*ours.integratedLUFS, peer.integrated, loudnessTolerance);
        EXPECT_NEAR(*ours.maxMomentaryLUFS, peer.maxMomentary, loudnessTolerance);
        EXPECT_NEAR(*ours.maxShortTermLUFS, peer.maxShortTerm, loudnessTolerance);
        EXPECT_NEAR(*ours.loudnessRangeLU, peer.range, c.rangeTolerance);
        EXPECT_NEAR(*ours.truePeakDBTP, 20 * std::log10(peer.truePeak), truePeakTolerance);
        // The sample peak involves no filter, so both meters must find the same sample; the
        // comparison allows only the last few bits of rounding.
        EXPECT_DOUBLE_EQ(*ours.samplePeakDBFS, 20 * std::log10(peer.samplePeak));
    }
}
