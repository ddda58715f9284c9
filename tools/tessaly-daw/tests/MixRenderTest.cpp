/*
 * Checks how renderMix adds tracks into two output channels, which tracks mute and solo let
 * through, and how other sample rates and missing audio come out, along with the seconds-to-frames
 * sum of framesFor. The levels are fractions such as 0.125 and 0.25 that a double holds exactly,
 * so sums are compared with plain equality.
 */
#include "tools/tessaly-daw/MixRender.hpp"

#include <gtest/gtest.h>

using namespace TessalyDAW;

namespace {

// One channel is made for each level, holding that level in all its frames, so an expected mix is
// simple addition.
std::shared_ptr<const ZuzaridiZid::AudioBuffer> constant(double rate, std::vector<double> levels,
                                                         std::size_t frames) {
    auto buffer = std::make_shared<ZuzaridiZid::AudioBuffer>();
    buffer->sampleRate = rate;
    for (double level : levels)
        buffer->channels.emplace_back(frames, level);
    return buffer;
}

} // namespace

TEST(MixRender, SumsAudibleTracksSampleForSampleWithMonoOnBothSides) {
    const std::vector<MixTrack> tracks = {
        {constant(48000, {0.25}, 4), false, false},        // mono: both sides
        {constant(48000, {0.125, -0.5}, 3), false, false}, // stereo, one frame shorter
        {constant(48000, {0.5}, 4), true, false},          // muted
        {nullptr, false, true},                            // a soloed folder does not silence the audio
    };
    const auto mix = renderMix(tracks, 48000, 5);
    // Stops the test here on a wrong channel count, because the next lines index both channels.
    ASSERT_EQ(mix.channels.size(), 2u);
    // Left is 0.25 + 0.125 = 0.375 while the stereo track lasts, then 0.25 alone, then 0.0 in the
    // fifth frame, which no track reaches.
    EXPECT_EQ(mix.channels[0], (std::vector<double>{0.375, 0.375, 0.375, 0.25, 0.0}));
    EXPECT_EQ(mix.channels[1], (std::vector<double>{-0.25, -0.25, -0.25, 0.25, 0.0}));
    EXPECT_EQ(mix.sampleRate, 48000);
}

TEST(MixRender, SoloLeavesOnlySoloedTracksAndMuteBeatsSolo) {
    struct Case {
        const char* name;
        bool aMuted, aSoloed, bMuted, bSoloed;
        double expected;
    };
    // In the last row a's solo still silences b although a is muted itself, so nothing is left to
    // hear.
    const Case cases[] = {
        {"no solo", false, false, false, false, 0.75},
        {"a soloed", false, true, false, false, 0.5},
        {"both soloed", false, true, false, true, 0.75},
        {"a soloed but muted", true, true, false, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MixTrack> tracks = {{constant(44100, {0.5}, 2), c.aMuted, c.aSoloed},
                                              {constant(44100, {0.25}, 2), c.bMuted, c.bSoloed}};
        EXPECT_EQ(renderMix(tracks, 44100, 2).channels[0], (std::vector<double>{c.expected, c.expected}));
    }
}

TEST(MixRender, OtherRatesAreInterpolatedAndAnEmptySessionIsSilence) {
    auto ramp = std::make_shared<ZuzaridiZid::AudioBuffer>();
    ramp->sampleRate = 24000;
    ramp->channels = {{0.0, 0.5, 1.0}};
    const auto mix = renderMix({{ramp, false, false}}, 48000, 6);
    // Each output frame moves half a source frame: frame 1 lies between 0.0 and 0.5 and gives
    // 0.25. Frame 5 lies at 2.5, halfway from the last 1.0 to silence, and gives 0.5.
    EXPECT_EQ(mix.channels[0], (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0, 0.5}));

    const auto silence = renderMix({}, 44100, 441);
    EXPECT_EQ(silence.channels[1], std::vector<double>(441, 0.0));
    EXPECT_EQ(framesFor(10.0, 44100), 441000u);
    EXPECT_EQ(framesFor(1.0 / 3.0, 48000), 16000u);
}
