/*
 * Checks the K-weighting filter design and the second-order section it is built from. The designed
 * coefficients are compared with the tables at 48 kHz and with literals at two other rates, then
 * the filtering is checked against sections run by hand. The Biquad tests pin the recurrence, the
 * state that reset clears, and the cascade that merges two sections into one fourth-order filter.
 * Sections carry state between samples, so a repeatable result needs a fresh or reset section.
 */
#include "loudness/meter/KWeighting.hpp"
#include "loudness/meter/Biquad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ZuzaridiZid;

namespace {

constexpr double tableTolerance = 1e-15;
// Half a unit in the tenth decimal, since the literals below are rounded to ten places.
constexpr double tenDecimals = 5e-11;

// The expected order is b0, b1, b2, a1, a2, the same as the Biquad constructor takes.
void expectSection(const Biquad& s, const std::array<double, 5>& expected, double tolerance) {
    EXPECT_NEAR(s.b0, expected[0], tolerance);
    EXPECT_NEAR(s.b1, expected[1], tolerance);
    EXPECT_NEAR(s.b2, expected[2], tolerance);
    EXPECT_NEAR(s.a1, expected[3], tolerance);
    EXPECT_NEAR(s.a2, expected[4], tolerance);
}

} // namespace

TEST(KWeighting, DesignReproducesTheTabulatedStages) {
    const auto [pre, rlb] = KWeighting::design(48000);
    const auto& t1 = KWeighting::itu48k;
    const auto& t2 = KWeighting::itu48kRLB;
    expectSection(pre, {t1.b[0], t1.b[1], t1.b[2], t1.a[1], t1.a[2]}, tableTolerance);
    expectSection(rlb, {t2.b[0], t2.b[1], t2.b[2], t2.a[1], t2.a[2]}, tableTolerance);
    // A designed section must start with zero state, or the first samples would be filtered as if
    // audio had come before them.
    EXPECT_EQ(pre.z1(), 0);
    EXPECT_EQ(rlb.z2(), 0);

    struct Case {
        double rate;
        std::array<double, 5> pre;
        double rlbA1, rlbA2;
    };
    // Only a1 and a2 of the second stage are listed, because its numerator is 1, -2, 1 at both
    // rates.
    const Case cases[] = {
        {44100,
         {1.5308412301, -2.6509799952, 1.1690790799, -1.6636551133, 0.7125954281},
         -1.9891696736,
         0.9891990358},
        {96000,
         {1.5597142290, -2.9267415783, 1.3782612023, -1.8446094699, 0.8558433229},
         -1.9950175447,
         0.9950237590},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto stages = KWeighting::design(c.rate);
        expectSection(stages.pre, c.pre, tenDecimals);
        expectSection(stages.rlb, {1, -2, 1, c.rlbA1, c.rlbA2}, tenDecimals);
    }
}

TEST(KWeighting, UnusableRatesGivePassThroughSections) {
    // NaN is listed apart from the non-positive rates because it fails every ordered comparison,
    // so a check such as rate <= 0 would let it through.
    for (double rate : {0.0, -48000.0, std::nan("")}) {
        SCOPED_TRACE(rate);
        std::vector<double> samples{0.5, -0.25, 1.0};
        KWeighting::apply(samples, rate);
        EXPECT_EQ(samples, (std::vector<double>{0.5, -0.25, 1.0}));
    }
}

TEST(KWeighting, ApplyRunsStageOneThenStageTwoFromZeroState) {
    std::vector<double> samples(64);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 7 == 0 ? 0.9 : -0.1) + 0.01 * double(i);
    std::vector<double> expected = samples;
    auto [pre, rlb] = KWeighting::design(44100);
    // The order of the stages matters for the exact comparison below: swapping linear filters
    // gives the same result in theory but different rounding.
    for (double& x : expected)
        x = rlb.process(pre.process(x));

    std::vector<double> filtered = samples;
    KWeighting::apply(filtered, 44100);
    EXPECT_EQ(filtered, expected);
    KWeighting::apply(samples, 44100); // a second call starts afresh
    EXPECT_EQ(samples, expected);

    std::vector<double> empty;
    KWeighting::apply(empty, 48000);
    EXPECT_TRUE(empty.empty());
}

TEST(Biquad, ImpulseResponseFollowsTheRecurrenceAndResetRestartsIt) {
    // With a1 = -0.5 and a2 = 0.25 the response is 0.5, 0.5, 0, -0.125. All steps are exact in
    // binary, so it can be compared without a tolerance.
    Biquad s(0.5, 0.25, -0.125, -0.5, 0.25);
    std::vector<double> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(s.process(i == 0 ? 1.0 : 0.0));
    // y0 = b0; y1 = b1 − a1·y0; y2 = b2 − a1·y1 − a2·y0; y3 = −a1·y2 − a2·y1
    const double y0 = 0.5, y1 = 0.25 + 0.5 * y0, y2 = -0.125 + 0.5 * y1 - 0.25 * y0,
                 y3 = 0.5 * y2 - 0.25 * y1;
    EXPECT_EQ(first, (std::vector<double>{y0, y1, y2, y3}));

    EXPECT_NE(s, Biquad(0.5, 0.25, -0.125, -0.5, 0.25)); // same coefficients, other state
    s.reset();
    EXPECT_EQ(s, Biquad(0.5, 0.25, -0.125, -0.5, 0.25));
    std::vector<double> again;
    for (int i = 0; i < 4; ++i)
        again.push_back(s.process(i == 0 ? 1.0 : 0.0));
    EXPECT_EQ(again, first);
}

TEST(Biquad, CascadeMultipliesThePolynomials) {
    const Biquad p(1, 2, 3, 4, 5), s(6, 7, 8, 9, 10);
    // The first five values are the numerator product and the last five the denominator product,
    // with its leading 1 included. For z⁻² in the numerator, 1·8 + 2·7 + 3·6 = 40; in the
    // denominator, with a leading 1 in each, 10 + 4·9 + 5 = 51.
    const std::array<double, 10> expected{6, 7 + 12, 14 + 8 + 18, 16 + 21, 24,
                                          1, 13,     36 + 5 + 10, 40 + 45, 50};
    EXPECT_EQ(Biquad::cascade(p, s), expected);

    // The cascade of the K-weighting stages filters like the two stages in series.
    const auto [pre, rlb] = KWeighting::design(48000);
    const auto c = Biquad::cascade(pre, rlb);
    std::vector<double> x(40, 0.0), direct(40), input(40);
    x[0] = 1;
    x[5] = -0.5;
    std::array<double, 5> xs{}, ys{};
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Rotating the reversed range moves each value one place older. The oldest wraps round to
        // index 0, where it is overwritten by the new sample.
        std::rotate(xs.rbegin(), xs.rbegin() + 1, xs.rend());
        std::rotate(ys.rbegin(), ys.rbegin() + 1, ys.rend());
        xs[0] = x[n];
        double y = 0;
        for (int k = 0; k < 5; ++k)
            y += c[k] * xs[k];
        // Starts at 1 because c[5] is the leading 1 of the denominator, and because ys[0] still
        // holds a stale value until y is stored.
        for (int k = 1; k < 5; ++k)
            y -= c[5 + k] * ys[k];
        ys[0] = y;
        direct[n] = y;
    }
    std::vector<double> staged = x;
    KWeighting::apply(staged, 48000);
    // The two forms round differently, so they agree closely but not bit for bit.
    for (std::size_t n = 0; n < x.size(); ++n)
        EXPECT_NEAR(direct[n], staged[n], 1e-12) << n;
}
