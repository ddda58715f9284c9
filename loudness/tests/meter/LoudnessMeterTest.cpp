/*
 * Checks the meter's loudness, peak, over-count and silence figures against several independent
 * sources. Steady and stepped tones are compared with known levels and with a small gating model
 * that works on ideal step powers. Noise of many shapes must equal TestSignals::plainMeasure
 * exactly. The last tests feed one meter through repeated add calls followed by measurement, and
 * require the same result as a single measure call over the whole buffer. Edge cases cover empty,
 * silent, non-finite and unequal channels and unusable sample rates.
 */
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/TestSignals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using namespace ZuzaridiZid;
using TestSignals::noise;
using TestSignals::stereo;
using TestSignals::tone;

namespace {

constexpr double toneTolerance = 0.05;  // LU, a steady sine against its BS.1770 level
constexpr double modelTolerance = 0.02; // LU, a stepped tone against the gating of its ideal step powers

// Turns power into loudness; the pow call in gateIdealSteps is its inverse. It returns an optional
// so that the result can be assigned straight to the model's fields.
std::optional<double> L(double power) {
    return 10 * std::log10(power) - 0.691;
}

// BS.1770 gating over ideal step powers: what a stepped programme of pure levels must give.
struct Model {
    std::optional<double> integrated, range;
};
// Takes one level per 100 ms step. Momentary blocks average 4 steps and short-term windows 30,
// both moving on by one step, so 60 steps give 57 blocks and 31 windows. With too few steps the
// loops do not run and the figures stay absent.
Model gateIdealSteps(const std::vector<double>& levels) {
    std::vector<double> P;
    for (double level : levels)
        P.push_back(std::pow(10.0, (level + 0.691) / 10));
    Model model;
    std::vector<double> blocks, windows;
    for (std::size_t k = 0; k + 4 <= P.size(); ++k)
        blocks.push_back((P[k] + P[k + 1] + P[k + 2] + P[k + 3]) / 4);
    for (std::size_t k = 0; k + 30 <= P.size(); ++k) {
        double s = 0;
        for (std::size_t j = k; j < k + 30; ++j)
            s += P[j];
        windows.push_back(s / 30);
    }
    // Averages only the values strictly above the gate, and gives 0 when none pass, which the
    // callers take as "nothing left".
    auto mean = [](const std::vector<double>& v, double above) {
        double s = 0;
        int n = 0;
        for (double x : v)
            if (x > above) s += x, ++n;
        return n ? s / n : 0.0;
    };
    // The absolute gate of -70 LUFS, expressed as power so that it can be compared with the blocks
    // directly.
    const double absolute = std::pow(10.0, (-70 + 0.691) / 10);
    // A factor of 0.1 in power puts the relative gate 10 LU below the mean of the blocks that
    // passed the absolute gate.
    const double relative = mean(blocks, absolute) * 0.1;
    if (relative > 0) model.integrated = L(mean(blocks, std::max(absolute, relative)));
    // The range uses a lower relative gate, 20 LU below the mean, hence the factor 0.01. The
    // maximum keeps it from falling under the absolute gate.
    const double rangeGate = std::max(absolute, mean(windows, absolute) * 0.01);
    std::vector<double> kept;
    for (double w : windows)
        if (w > absolute && w > rangeGate) kept.push_back(*L(w));
    std::sort(kept.begin(), kept.end());
    // The range runs from the 10th to the 95th percentile, each taken at the nearest index. With
    // 21 windows kept, top is 20 and the indices are 2 and 19. A single window has no spread, so
    // the range stays absent.
    if (kept.size() >= 2) {
        const double top = double(kept.size() - 1);
        model.range = kept[std::size_t(std::round(top * 0.95))] - kept[std::size_t(std::round(top * 0.1))];
    }
    return model;
}

void expectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                double tolerance) {
    // Checks presence first, since dereferencing an empty optional is undefined. A failed ASSERT
    // leaves only this helper, so the calling test goes on.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (actual) {
        EXPECT_NEAR(*actual, *expected, tolerance);
    }
}

} // namespace

TEST(LoudnessMeter, ChannelWeights) {
    EXPECT_EQ(LoudnessMeter::channelWeights(0), std::vector<double>{});
    EXPECT_EQ(LoudnessMeter::channelWeights(2), (std::vector<double>{1, 1}));
    EXPECT_EQ(LoudnessMeter::channelWeights(5), (std::vector<double>{1, 1, 1, 1.41, 1.41}));
    // The zero at index 3 takes that channel out of the loudness sum;
    // SilenceAndPeaksAcrossChannels shows that its peaks still count.
    EXPECT_EQ(LoudnessMeter::channelWeights(6), (std::vector<double>{1, 1, 1, 0, 1.41, 1.41}));
    EXPECT_EQ(LoudnessMeter::channelWeights(8), std::vector<double>(8, 1.0));
}

TEST(LoudnessMeter, BuffersWithoutAudio) {
    const LoudnessMeasurement none = LoudnessMeter::measure(AudioBuffer{48000, {}});
    EXPECT_EQ(none, (LoudnessMeasurement{48000, 0, 0, {}, {}, {}, {}, {}, {}, 0, 0, 0}));

    const LoudnessMeasurement empty = LoudnessMeter::measure(AudioBuffer{44100, {{}, {}}});
    EXPECT_EQ(empty, (LoudnessMeasurement{44100, 2, 0, {}, {}, {}, {}, {}, {}, 0, 0, 0}));

    const LoudnessMeasurement silent =
        LoudnessMeter::measure(stereo(48000, std::vector<double>(480000), std::vector<double>(480000)));
    // With nothing audible, the whole 10 s count as both leading and trailing silence, and the
    // peaks are absent along with the loudness.
    EXPECT_EQ(silent, (LoudnessMeasurement{48000, 2, 10, {}, {}, {}, {}, {}, {}, 0, 10000, 10000}));
}

TEST(LoudnessMeter, FiguresAppearWithEnoughAudio) {
    struct Case {
        const char* name;
        double seconds;
        bool integrated, shortTerm, range;
    };
    const Case cases[] = {
        {"under one block", 0.39, false, false, false},
        {"one block", 0.4, true, false, false},
        {"just under three seconds", 2.99, true, false, false},
        {"one short-term window", 3.0, true, true, false},
        {"two short-term windows", 3.1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 8 kHz a step is 800 samples, so 0.39 s gives 3120 samples, just short of the 3200 a
        // block needs. Rounding matters because products such as 3.1 × 8000 may land just below
        // the whole number, and truncation would then lose a sample.
        const auto x = noise(std::size_t(std::llround(c.seconds * 8000)), 0.5, 1);
        const LoudnessMeasurement m = LoudnessMeter::measure(AudioBuffer{8000, {x}});
        EXPECT_EQ(m.integratedLUFS.has_value(), c.integrated);
        EXPECT_EQ(m.maxMomentaryLUFS.has_value(), c.integrated);
        EXPECT_EQ(m.maxShortTermLUFS.has_value(), c.shortTerm);
        EXPECT_EQ(m.loudnessRangeLU.has_value(), c.range);
        EXPECT_TRUE(m.samplePeakDBFS && m.truePeakDBTP);
        EXPECT_GE(*m.truePeakDBTP, *m.samplePeakDBFS);
    }
    // At 4 Hz a step is one sample: four samples make one block.
    EXPECT_TRUE(LoudnessMeter::measure(AudioBuffer{4, {{0.5, -0.5, 0.5, -0.5}}}).maxMomentaryLUFS);
    EXPECT_FALSE(LoudnessMeter::measure(AudioBuffer{4, {{0.5, -0.5, 0.5}}}).maxMomentaryLUFS);
}

TEST(LoudnessMeter, SteadySinesReadTheirLevel) {
    const auto loud = tone(48000, 1000, {{-20, 10}});
    // The same sine in both channels reads its own peak level: its mean square is 3 dB lower, the
    // second channel adds 3 dB back, and the filter's gain near 1 kHz cancels the -0.691 offset.
    const LoudnessMeasurement m = LoudnessMeter::measure(stereo(48000, loud, loud));
    EXPECT_NEAR(*m.integratedLUFS, -20, toneTolerance);
    EXPECT_NEAR(*m.maxMomentaryLUFS, -20, toneTolerance);
    EXPECT_NEAR(*m.maxShortTermLUFS, -20, toneTolerance);
    EXPECT_NEAR(*m.loudnessRangeLU, 0, 0.01);
    EXPECT_NEAR(*m.samplePeakDBFS, -20, 0.001);

    // About −100 dBFS: below both gates and below the audible level, yet still metered.
    const auto faint = tone(48000, 1000, {{-100, 4}});
    const LoudnessMeasurement q = LoudnessMeter::measure(stereo(48000, faint, faint));
    EXPECT_FALSE(q.integratedLUFS);
    EXPECT_FALSE(q.loudnessRangeLU);
    EXPECT_NEAR(*q.maxMomentaryLUFS, -100, toneTolerance);
    EXPECT_NEAR(*q.maxShortTermLUFS, -100, toneTolerance);
    EXPECT_NEAR(*q.samplePeakDBFS, -100, 0.001);
    // The amplitude is 0.00001, under the audible level of 0.0001, so all four seconds count as
    // silence from both ends.
    EXPECT_EQ(q.leadingSilenceMs, 4000);
    EXPECT_EQ(q.trailingSilenceMs, 4000);
}

TEST(LoudnessMeter, SteppedTonesFollowTheGates) {
    // A 1 kHz sine fits a 100 ms step exactly, so its step powers are the ideal ones.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> segments; // dBFS, seconds
        std::optional<double> integrated;                // the literal the gate leads to, roughly
    };
    // In the first case, with the loud power as 1, the 57 blocks average about 0.52, so the gate
    // is 0.052 and the quiet blocks at 0.032 drop out. In the fourth, the mean is about 0.55 and
    // the gate 0.055, so the quiet level at 0.1 stays and pulls the result down.
    const Case cases[] = {
        {"relative gate drops the quiet part", {{-20, 3}, {-35, 3}}, -20.3},
        {"absolute gate drops blocks under -70", {{-65, 3}, {-75, 3}}, -65.3},
        {"every block under -70", {{-75, 4}}, std::nullopt},
        {"two levels ten apart", {{-20, 10}, {-30, 10}}, -22.4},
        {"loud, quiet, loud", {{-23, 4}, {-40, 2}, {-23, 4}}, -23.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> levels;
        // Expands the segments to one entry per 100 ms, the form the model takes: 3 s become 30
        // entries.
        for (const auto& [level, seconds] : c.segments)
            for (int i = 0; i < int(std::lround(seconds * 10)); ++i)
                levels.push_back(level);
        const Model model = gateIdealSteps(levels);
        const auto x = tone(48000, 1000, c.segments);
        const LoudnessMeasurement m = LoudnessMeter::measure(stereo(48000, x, x));
        expectNear(m.integratedLUFS, model.integrated, modelTolerance);
        expectNear(m.loudnessRangeLU, model.range, modelTolerance);
        // The rough literal guards against the model and the meter sharing the same mistake, which
        // the close comparison could not show.
        expectNear(m.integratedLUFS, c.integrated, 0.3);
    }
    // Two ten-second levels ten apart: the range spans exactly the two levels.
    const auto x = tone(48000, 1000, {{-20, 10}, {-30, 10}});
    // The 200 steps give 171 windows, 71 of them wholly at each level. Both percentile positions
    // therefore fall well inside a steady part, away from the mixed windows at the change.
    EXPECT_NEAR(*LoudnessMeter::measure(stereo(48000, x, x)).loudnessRangeLU, 10, modelTolerance);
}

TEST(LoudnessMeter, SilenceAndPeaksAcrossChannels) {
    std::vector<double> late(48000, 0.0), early(48000, 0.0);
    late[4800] = 0.5;
    late[47999] = -0.25;
    early[100] = 0.00011;
    early[200] = 0.0001; // not above the audible level
    const LoudnessMeasurement m =
        LoudnessMeter::measure(stereo(48000, late, std::vector<double>(48000, 0.0)));
    // Sample 4800 at 48 kHz is 100 ms in, and the last sample is audible, so no silence trails.
    EXPECT_EQ(m.leadingSilenceMs, 100);
    EXPECT_EQ(m.trailingSilenceMs, 0);
    const LoudnessMeasurement both = LoudnessMeter::measure(stereo(48000, late, early));
    // Silence ends at the first audible sample of any channel, here early[100], which is 100/48 ms
    // in.
    EXPECT_NEAR(both.leadingSilenceMs, 100.0 / 48, 1e-12);

    // Only the LFE of a 6-channel buffer: no loudness, but peaks, overs and silence.
    AudioBuffer six{48000, std::vector<std::vector<double>>(6, std::vector<double>(24000, 0.0))};
    six.channels[3] = tone(48000, 50, {{-6, 0.5}});
    // One sample at exactly full scale is enough to count as an over, and sets the sample peak to
    // 0 dBFS.
    six.channels[3][12000] = 1.0;
    const LoudnessMeasurement lfe = LoudnessMeter::measure(six);
    EXPECT_FALSE(lfe.integratedLUFS);
    EXPECT_FALSE(lfe.maxMomentaryLUFS);
    EXPECT_EQ(*lfe.samplePeakDBFS, 0);
    EXPECT_GE(*lfe.truePeakDBTP, 0);
    EXPECT_EQ(lfe.overCount, 1);
    EXPECT_NEAR(lfe.leadingSilenceMs, 1000.0 / 48000, 1e-12); // sin(0) = 0, the next sample is audible
}

TEST(LoudnessMeter, FullScaleSixteenBitSamples) {
    struct Case {
        std::int16_t sample;
        std::int64_t overs;
        double peak;
    };
    // The 16-bit range is not symmetric: -32768 scales to exactly -1.0 and counts as an over,
    // while 32767 gives 32767/32768 and stays just below.
    for (const Case& c : {Case{-32768, 1, 0.0}, Case{32767, 0, 20 * std::log10(32767.0 / 32768)}}) {
        SCOPED_TRACE(c.sample);
        std::string bytes =
            WAVFile::data(AudioBuffer{48000, {std::vector<double>(100, 0.0)}}, {48000, 1, 16, false});
        // Writes sample 50 straight into the file bytes, low byte first, so that its integer value
        // does not depend on the writer's scaling. The offset relies on a 44-byte header and two
        // bytes per mono frame.
        bytes[44 + 50 * 2] = char(c.sample & 0xFF);
        bytes[44 + 50 * 2 + 1] = char((c.sample >> 8) & 0xFF);
        const LoudnessMeasurement m = LoudnessMeter::measure(WAVFile::readData(bytes).buffer);
        EXPECT_EQ(m.overCount, c.overs);
        EXPECT_EQ(*m.samplePeakDBFS, c.peak);
    }
}

TEST(LoudnessMeter, EqualsThePlainSequentialMeasurement) {
    struct Case {
        const char* name;
        double rate;
        std::size_t channels, frames;
    };
    // The sizes aim at boundaries: the first leaves 17 frames after 31 whole steps, and at 8 Hz a
    // 100 ms step is less than one sample.
    const Case cases[] = {
        {"stereo 44.1 kHz, a partial step at the end", 44100, 2, 44100 * 3 + 4410 + 17},
        {"mono 48 kHz across many chunks", 48000, 1, 48000 + 5},
        {"5.0 at 96 kHz", 96000, 5, 96000 * 3 + 9600},
        {"6 channels at 48 kHz", 48000, 6, 48000 * 2},
        {"3 channels at 192 kHz", 192000, 3, 192000 / 2 + 3},
        {"8 Hz", 8, 2, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBuffer buffer{c.rate, {}};
        for (std::size_t i = 0; i < c.channels; ++i)
            buffer.channels.push_back(noise(c.frames, 0.3 + 0.2 * double(i), 100 + i));
        // A level step so both gates have something to drop.
        for (auto& channel : buffer.channels)
            for (std::size_t f = c.frames / 2; f < c.frames; ++f)
                channel[f] *= 0.01;
        // Compares every field exactly, so even a different order of summing that changes the last
        // bit would fail.
        EXPECT_EQ(LoudnessMeter::measure(buffer), TestSignals::plainMeasure(buffer));
    }
}

TEST(LoudnessMeter, NonFiniteSamplesAreOversAndSilence) {
    const double inf = std::numeric_limits<double>::infinity();
    auto left = noise(48000, 0.5, 3), right = noise(48000, 0.5, 4);
    const LoudnessMeasurement clean = LoudnessMeter::measure(stereo(48000, left, right));
    left[0] = std::nan("");
    left[100] = inf;
    right[47999] = -inf;
    const LoudnessMeasurement dirty = LoudnessMeter::measure(stereo(48000, left, right));

    // Non-finite samples must be measured as zeros, so the expected result is that of the same
    // audio with zeros in their place, plus one over for each of the three.
    left[0] = left[100] = right[47999] = 0;
    LoudnessMeasurement expected = LoudnessMeter::measure(stereo(48000, left, right));
    expected.overCount += 3;
    EXPECT_EQ(dirty, expected);
    EXPECT_NE(clean, expected); // the replaced samples did matter
    // nlohmann::json writes a non-finite number as null, so this also checks that the measurement
    // can still be read back from its text.
    EXPECT_NO_THROW(LoudnessMeasurement::fromJSON(nlohmann::json::parse(dirty.toJSON().dump())));
}

TEST(LoudnessMeter, UnusableSampleRatesLeaveLoudnessAbsent) {
    const auto x = noise(4800, 1.0, 9);
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        const LoudnessMeasurement m = LoudnessMeter::measure(AudioBuffer{rate, {x}});
        EXPECT_FALSE(m.integratedLUFS || m.maxMomentaryLUFS || m.maxShortTermLUFS || m.loudnessRangeLU);
        EXPECT_EQ(m.durationSeconds, 0);
        EXPECT_EQ(m.leadingSilenceMs, 0);
        EXPECT_EQ(m.trailingSilenceMs, 0);
        EXPECT_TRUE(m.samplePeakDBFS && m.truePeakDBTP);
        // NaN and infinity are recorded as 0, while 0 and -48000 are kept as given, though no
        // duration or loudness is derived from them.
        EXPECT_EQ(m.sampleRate, std::isfinite(rate) ? rate : 0);
    }
}

TEST(LoudnessMeter, ChannelsOfUnequalLength) {
    // A short channel adds nothing past its end; a long one is peak-scanned to its end.
    const auto a = noise(24000, 0.5, 11);
    auto longer = noise(30000, 0.5, 12);
    // This peak lies past the 24000 samples of the other channel, so it is found only if the scan
    // goes on to the end of the longer one.
    longer[29000] = 1.5;
    const LoudnessMeasurement m = LoudnessMeter::measure(stereo(48000, a, longer));
    EXPECT_EQ(m.overCount, 1);
    EXPECT_EQ(m.samplePeakDBFS, 20 * std::log10(1.5));
    EXPECT_EQ(m.trailingSilenceMs, 0);
    // The duration is 24000 / 48000 s; the extra 6000 samples of the longer channel do not extend
    // it.
    EXPECT_EQ(m.durationSeconds, 0.5);
    EXPECT_EQ(m, TestSignals::plainMeasure(stereo(48000, a, longer)));

    struct Case {
        const char* name;
        std::size_t shortLength;
    };
    // Steps are 4800 samples at 48 kHz, so 12345 ends within the third step and 14400 exactly at
    // its end.
    const Case cases[] = {{"ends inside a step", 12345}, {"ends on a step", 14400}, {"no samples", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> shortPart(longer.begin(), longer.begin() + std::ptrdiff_t(c.shortLength));
        AudioBuffer three{48000, {a, shortPart, a}};
        EXPECT_EQ(LoudnessMeter::measure(three), TestSignals::plainMeasure(three));
    }
}

TEST(LoudnessMeter, HeaderOfManyChannelsAndNoFramesStaysSmall) {
    // 65535 channels of 24-bit audio and 9 data bytes: no whole frame. The meter must not
    // size its work by the channel count alone.
    std::string fmt = std::string("\x01\x00\xFF\xFF\xBB\x53\x00\x00\xCC\x04\x02\x00\x03\x00\x18\x00", 16);
    // The explicit lengths are needed because these literals hold zero bytes, at which a plain C
    // string would end. The last '\0' pads the odd 9-byte chunk to an even size, as RIFF requires.
    const std::string bytes = std::string("RIFF\x2E\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20) + fmt +
                              std::string("data\x09\x00\x00\x00", 8) + std::string(9, '\x7F') + '\0';
    const WAVFile::Contents contents = WAVFile::readData(bytes);
    EXPECT_EQ(contents.buffer.channels.size(), 65535u);
    const LoudnessMeasurement m = LoudnessMeter::measure(contents.buffer);
    EXPECT_EQ(m, (LoudnessMeasurement{21435, 65535, 0, {}, {}, {}, {}, {}, {}, 0, 0, 0}));
}

namespace {

// One meter fed `buffer` in blocks of `frames` frames (each channel's part of every block).
LoudnessMeasurement measureInBlocks(const AudioBuffer& buffer, std::size_t frames) {
    // The number of frames must be above zero, or the loop below would never advance.
    LoudnessMeter meter(buffer.sampleRate, buffer.channels.size());
    std::size_t longest = 0;
    for (const auto& channel : buffer.channels)
        longest = std::max(longest, channel.size());
    std::vector<std::span<const double>> block(buffer.channels.size());
    for (std::size_t begin = 0; begin < longest; begin += frames) {
        for (std::size_t c = 0; c < block.size(); ++c) {
            const std::span<const double> all(buffer.channels[c]);
            // Clamping the start gives a channel that has ended an empty span, where subspan past
            // its end would be undefined. The other channels go on receiving samples.
            const std::size_t from = std::min(begin, all.size());
            block[c] = all.subspan(from, std::min(frames, all.size() - from));
        }
        meter.add(block);
    }
    return meter.measurement();
}

} // namespace

TEST(LoudnessMeter, BlockBoundariesNeverChangeAFigure) {
    struct Case {
        const char* name;
        AudioBuffer buffer;
    };
    // Float samples above full scale, a step cut by the end, a level step for the gates.
    auto loud = noise(44100 * 3 + 4410 + 17, 1.4, 21);
    for (std::size_t f = loud.size() / 2; f < loud.size(); ++f)
        loud[f] *= 0.02;
    AudioBuffer surround{96000, {}};
    for (std::size_t c = 0; c < 6; ++c)
        surround.channels.push_back(noise(96000 / 2 + 5, 0.2 + 0.1 * double(c), 30 + c));
    const auto a = noise(30000, 0.5, 40);
    const Case cases[] = {
        {"stereo 44.1 kHz over full scale", stereo(44100, loud, noise(loud.size(), 0.3, 22))},
        {"5.1 at 96 kHz", surround},
        {"channels ending inside a step", AudioBuffer{48000, {a, std::vector<double>(a.begin(), a.begin() + 12345), a}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessMeasurement whole = LoudnessMeter::measure(c.buffer);
        EXPECT_EQ(whole, TestSignals::plainMeasure(c.buffer));
        // The sizes run from a single frame up to 1048576, which is longer than any of the buffers
        // and so gives one add call. The sizes between also split steps: 4096 divides neither
        // 4410, 4800 nor 9600.
        for (std::size_t frames : {1, 7, 4096, 1 << 20}) {
            SCOPED_TRACE(frames);
            EXPECT_EQ(measureInBlocks(c.buffer, frames), whole);
        }
    }
}

TEST(LoudnessMeter, AChannelThatEndedTakesNoMoreSamples) {
    // The second channel gets fewer samples in the first block: it has ended, so what the
    // second block gives it is not measured.
    const auto x = noise(9600, 0.5, 50);
    LoudnessMeter meter(48000, 2);
    const std::span<const double> all(x);
    const std::vector<std::span<const double>> first{all.first(4800), all.first(100)};
    // The second channel is offered 4800 samples of noise here, so counting them by mistake would
    // change the figures.
    const std::vector<std::span<const double>> second{all.subspan(4800), std::span<const double>(x).subspan(0, 4800)};
    meter.add(first);
    meter.add(second);
    // The expected result is that of a buffer whose second channel is just the 100 samples from
    // the first block.
    EXPECT_EQ(meter.measurement(), LoudnessMeter::measure(AudioBuffer{48000, {x, std::vector<double>(x.begin(), x.begin() + 100)}}));
}
