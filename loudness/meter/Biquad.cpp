/*
 * Multiplies the transfer functions of two sections into one.
 */
#include "loudness/meter/Biquad.hpp"

namespace ZuzaridiZid {

std::array<double, 10> Biquad::cascade(const Biquad& p, const Biquad& s) {
    // Each entry sums the products whose coefficient indices add up to its power; both a0 are 1.
    return {p.b0 * s.b0,
            p.b0 * s.b1 + p.b1 * s.b0,
            p.b1 * s.b1 + p.b0 * s.b2 + p.b2 * s.b0,
            p.b1 * s.b2 + p.b2 * s.b1,
            p.b2 * s.b2,
            1.0,
            p.a1 + s.a1,
            p.a1 * s.a1 + p.a2 + s.a2,
            p.a1 * s.a2 + p.a2 * s.a1,
            p.a2 * s.a2};
}

} // namespace ZuzaridiZid
