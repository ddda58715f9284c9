/*
 * Checks the true-peak meter from its parts up to whole signals: first the oversampling factor
 * picked for a sample rate and the four phases of twelve filter taps, then signals whose peak is
 * known beforehand. After that the meter must give the same doubles as a plain reference loop, and
 * a run measured in two pieces must give the peak of one pass. The comparison with the loop is
 * exact, so a change in the order of the floating-point sums can break it even when the peak is
 * right to many digits.
 */
#include "loudness/meter/TruePeak.hpp"

#include "loudness/testing/TestSignals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ZuzaridiZid;

TEST(TruePeak, FactorFollowsTheSampleRate) {
    struct Case {
        double rate;
        int factor;
    };
    // The factor changes at 96000 and at 192000 themselves: 95999.9 still gives 4 and 96000 gives
    // 2. A rate of 0 or NaN falls in with the lowest rates and gives 4.
    const Case cases[] = {{44100, 4},  {48000, 4},  {88200, 4},  {95999.9, 4}, {96000, 2},
                          {176400, 2}, {192000, 1}, {384000, 1}, {0, 4},       {std::nan(""), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(TruePeak::factor(c.rate), c.factor);
    }
}

TEST(TruePeak, PhasesHoldEveryTapOfTheInterpolationFilterExactly) {
    // The 48 taps of the BS.1770-4 interpolation filter by phase, coefficient 0 applied to the
    // newest sample. Each is a multiple of 2^-13, so every one is exact in a double.
    const double expected[4][12] = {
        {0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875,
         0.1373291015625, 0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250,
         0.0148925781250, -0.0083007812500},
        {-0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500,
         0.4650878906250, 0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625,
         0.0330810546875, -0.0189208984375},
        {-0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125,
         0.7797851562500, 0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000,
         0.0292968750000, -0.0291748046875},
        {-0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750,
         0.9721679687500, 0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125,
         0.0109863281250, 0.0017089843750},
    };
    const auto& h = TruePeak::phases();
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t k = 0; k < 12; ++k) {
            SCOPED_TRACE(testing::Message() << "phase " << p << " tap " << k);
            EXPECT_EQ(h[p][k], expected[p][k]);
            // Scaling by 2^13 must leave a whole number, which equals its own rounding:
            // 0.001708984375 * 8192 is 14.
            EXPECT_EQ(std::ldexp(h[p][k], 13), std::round(std::ldexp(h[p][k], 13)));
        }
}

TEST(TruePeak, PhasesAreTheAnnexTwoFilterWithMirroredHalves) {
    const auto& h = TruePeak::phases();
    EXPECT_EQ(h[0][6], 0.97216796875);
    EXPECT_EQ(h[1][0], -0.0291748046875);
    // Phase 3 is phase 0 read backwards and phase 2 is phase 1 read backwards, so h[3][5] is
    // h[0][6], 0.97216796875.
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(h[3][k], h[0][11 - k]);
        EXPECT_EQ(h[2][k], h[1][11 - k]);
    }
}

TEST(TruePeak, KnownSignals) {
    // Four samples to a cycle, starting an eighth of a cycle in: the samples run +, +, -, - at
    // equal magnitude and none of them falls on a crest.
    std::vector<double> quarterRate(4800);
    for (std::size_t i = 0; i < quarterRate.size(); ++i)
        quarterRate[i] = std::sin(M_PI / 2 * double(i) + M_PI / 4);

    EXPECT_EQ(TruePeak::peak({}, 48000), 0);
    // An empty signal has peak 0, whose logarithm is minus infinity rather than an error.
    EXPECT_EQ(TruePeak::dBTP({}, 48000), -INFINITY);
    for (double rate : {44100.0, 96000.0, 192000.0})
        EXPECT_EQ(TruePeak::peak(std::vector<double>(100, 0.0), rate), 0);

    // Between the ±0.7071 samples the waveform reaches 1.0096 (+0.08 dBTP).
    EXPECT_NEAR(TruePeak::peak(quarterRate, 48000), 1.0096, 5e-5);
    // 20 * log10(1.0096) is 0.083.
    EXPECT_NEAR(TruePeak::dBTP(quarterRate, 48000), 0.083, 5e-4);
    // A lone full-scale sample: the raw sample counts, not the largest coefficient.
    EXPECT_EQ(TruePeak::peak(std::vector<double>{1.0}, 48000), 1.0);
    // The largest tap alone would give 0.5 * 0.972 = 0.486, so the result of 0.5 has to come from
    // the sample itself.
    EXPECT_EQ(TruePeak::peak(std::vector<double>{0.0, -0.5, 0.0}, 48000), 0.5);
    // From 192 kHz there is no interpolation: the largest magnitude, exactly.
    double largest = 0;
    for (double x : quarterRate)
        largest = std::max(largest, std::abs(x));
    EXPECT_EQ(TruePeak::peak(quarterRate, 192000), largest);
    EXPECT_LT(TruePeak::peak(quarterRate, 96000), TruePeak::peak(quarterRate, 48000));
}

TEST(TruePeak, EqualsThePlainPolyphaseLoopExactly) {
    // Short and long runs (the first eleven positions read before the start), every rate class.
    for (double rate : {44100.0, 96000.0, 192000.0}) {
        // The lengths 11, 12 and 13 lie on both sides of the twelve taps, where the filter first
        // fits wholly inside the signal.
        for (std::size_t length : {1u, 5u, 11u, 12u, 13u, 1000u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << length << " samples");
            const std::vector<double> x = TestSignals::noise(length, 0.9, unsigned(length + rate));
            EXPECT_EQ(TruePeak::peak(x, rate), TestSignals::plainTruePeak(x, rate));
        }
    }
}

TEST(TruePeak, ContinuedRunsMatchOnePass) {
    const std::vector<double> x = TestSignals::noise(3000, 0.8, 7);
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // The first piece needs its history too: zeros stand for the silence before the signal.
        std::vector<double> run(TruePeak::historyLength, 0.0);
        run.insert(run.end(), x.begin(), x.begin() + 1234);
        double pieces = TruePeak::peakContinued(run, rate);
        // The second piece starts historyLength samples before the cut at 1234, so the filter sees
        // the same past there as in one pass. With a shorter overlap the peaks around the cut
        // could differ.
        std::vector<double> rest(x.begin() + 1234 - TruePeak::historyLength, x.end());
        pieces = std::max(pieces, TruePeak::peakContinued(rest, rate));
        EXPECT_EQ(pieces, TruePeak::peak(x, rate));
    }
}
