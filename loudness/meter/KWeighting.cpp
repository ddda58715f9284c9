/*
 * Derives both filter sections from the sample rate through a tangent-warped frequency, then runs
 * samples through them in order. Each apply designs afresh, so no state carries over between
 * calls.
 */
#include "loudness/meter/KWeighting.hpp"

#include <cmath>

namespace ZuzaridiZid {

KWeighting::Stages KWeighting::design(double fs) {
    // Negated so that NaN fails too; default sections have b0 = 1 and the rest 0.
    if (!(std::isfinite(fs) && fs > 0)) return {};

    Stages stages;
    {
        // At 48 kHz K is about 0.1105 and a0 about 1.1685, which gives b0 = 1.5351 as in itu48k.
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196;
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double a0 = K * K + K / Q + 1;
        stages.pre = Biquad((K * K + Vb * K / Q + Vh) / a0, 2 * (K * K - Vh) / a0,
                            (K * K - Vb * K / Q + Vh) / a0, 2 * (K * K - 1) / a0, (K * K - K / Q + 1) / a0);
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = K * K + K / Q + 1;
        // BS.1770 leaves this stage's numerator undivided by a0.
        stages.rlb = Biquad(1, -2, 1, 2 * (K * K - 1) / a0, (K * K - K / Q + 1) / a0);
    }
    return stages;
}

void KWeighting::apply(std::span<double> samples, double sampleRate) {
    auto [pre, rlb] = design(sampleRate);
    for (double& x : samples)
        x = rlb.process(pre.process(x));
}

} // namespace ZuzaridiZid
