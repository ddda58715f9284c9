#pragma once

#include "loudness/meter/Biquad.hpp"

#include <array>
#include <span>

namespace ZuzaridiZid {

/// The K-weighting pre-filter of ITU-R BS.1770: a high shelf then a high-pass, designed for
/// any sample rate. Pure: any thread.
struct KWeighting {
    /// One tabulated stage: numerator (b0, b1, b2) and denominator (1, a1, a2).
    struct Table {
        std::array<double, 3> b, a;
    };
    /// The two stages for one sample rate, both with zero state.
    struct Stages {
        Biquad pre; ///< stage 1, the high shelf
        Biquad rlb; ///< stage 2, the high-pass
    };

    /// BS.1770's 48 kHz coefficients of stage 1 and stage 2, for checking the design.
    static constexpr Table itu48k{{1.53512485958697, -2.69169618940638, 1.19839281085285},
                                  {1.0, -1.69065929318241, 0.73248077421585}};
    static constexpr Table itu48kRLB{{1.0, -2.0, 1.0}, {1.0, -1.99004745483398, 0.99007225036621}};

    /// Both stages for `sampleRate` Hz. A rate that is not a finite positive number gives two
    /// pass-through sections, so a filter never turns samples into NaN.
    static Stages design(double sampleRate);

    /// Filters `samples` in place through stage 1 then stage 2, from zero state.
    static void apply(std::span<double> samples, double sampleRate);

    KWeighting() = delete;
};

} // namespace ZuzaridiZid
