#pragma once

#include <array>

namespace ZuzaridiZid {

/// One second-order IIR section in transposed direct form II (a0 = 1). The coefficients are
/// public; the two state words change only through process() and reset(). Two sections are
/// equal when coefficients and state are. Pure value: any thread, no allocation.
class Biquad {
public:
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    Biquad() = default;
    Biquad(double b0, double b1, double b2, double a1, double a2) : b0(b0), b1(b1), b2(b2), a1(a1), a2(a2) {}

    /// One step: returns the output for input `x` and advances the state.
    double process(double x) {
        const double y = b0 * x + z1_;
        z1_ = b1 * x - a1 * y + z2_;
        z2_ = b2 * x - a2 * y;
        return y;
    }
    /// Clears the state; the coefficients stay.
    void reset() { z1_ = z2_ = 0; }

    double z1() const { return z1_; }
    double z2() const { return z2_; }

    /// The fourth-order filter equal to `first` then `second`: numerator in powers z^0...z^-4,
    /// then the denominator (leading 1) in the same powers. State plays no part.
    static std::array<double, 10> cascade(const Biquad& first, const Biquad& second);

    bool operator==(const Biquad&) const = default;

private:
    double z1_ = 0, z2_ = 0;
};

} // namespace ZuzaridiZid
