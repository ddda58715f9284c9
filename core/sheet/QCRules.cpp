/*
 * Checks a print's measurements and format against its row and, if given, the master. Each failed
 * rule adds a sentence to the verdict and checking goes on, so one call reports all failures
 * found. The loudness rule can also suggest a gain. The pass flag is derived last from the
 * collected reasons.
 */
#include "core/sheet/QCRules.hpp"

#include <cmath>
#include <fmt/core.h>

namespace TessalyCore {

QCVerdict QCRules::evaluate(const ZuzaridiZid::LoudnessMeasurement& measurement,
                            const ZuzaridiZid::WAVFormat& wav, const SpecRow& spec, bool limiterOff,
                            const std::optional<QCReference>& reference) {
    QCVerdict verdict;
    auto& reasons = verdict.reasons;

    if (limiterOff || spec.isLimiterOff()) {
        // The row's headroom takes precedence over its true peak maximum. With neither, or without
        // a measured peak, there is no peak check.
        const std::optional<double> ceiling = spec.headroomDBTP ? spec.headroomDBTP : spec.truePeakMaxDBTP;
        if (ceiling && measurement.truePeakDBTP && *ceiling < *measurement.truePeakDBTP)
            reasons.push_back(
                fmt::format("true peak {:.1f} dBTP, the mastering row wants \u2264 {:.1f} (headroom)",
                            *measurement.truePeakDBTP, *ceiling));
    } else {
        // A row without a loudness target skips this rule, but a print without a loudness reading
        // fails it, with no gain suggested since there is nothing to subtract.
        if (spec.integratedLUFS) {
            const double target = *spec.integratedLUFS;
            const double tolerance = spec.toleranceLU.value_or(1.0);
            if (!measurement.integratedLUFS) {
                reasons.push_back("no measurable loudness (silence)");
            } else if (std::fabs(*measurement.integratedLUFS - target) > tolerance) {
                reasons.push_back(fmt::format("{:.1f} LUFS, target {:.1f} \u00B1 {:.1f}",
                                              *measurement.integratedLUFS, target, tolerance));
                // Positive means louder: target -14 and measured -16.5 with tolerance 1 differ by
                // 2.5, so the rule fails and suggests +2.5 dB. A measured -14.8 passes and leaves
                // the gain unset.
                verdict.suggestedGainDB = target - *measurement.integratedLUFS;
            }
        }
        // Both values must be present for this check; a peak exactly on the ceiling passes.
        if (spec.truePeakMaxDBTP && measurement.truePeakDBTP &&
            *spec.truePeakMaxDBTP < *measurement.truePeakDBTP)
            reasons.push_back(fmt::format("true peak {:.1f} dBTP over the {:.1f} ceiling",
                                          *measurement.truePeakDBTP, *spec.truePeakMaxDBTP));
    }

    if (wav.sampleRate != spec.sampleRate)
        reasons.push_back(fmt::format("{} Hz, the row wants {}", wav.sampleRate, spec.sampleRate));
    if (wav.bitDepth != spec.bitDepth)
        reasons.push_back(fmt::format("{}-bit, the row wants {}", wav.bitDepth, spec.bitDepth));
    if (wav.channels != spec.channels)
        reasons.push_back(fmt::format("{} channel(s), the row wants {}", wav.channels, spec.channels));

    if (reference) {
        const auto& master = reference->format;
        // Separate from the row checks above, so a wrong sample rate can be reported against both
        // row and master. However many of the three properties differ from the master, they give
        // one reason.
        if (wav.sampleRate != master.sampleRate || wav.bitDepth != master.bitDepth ||
            wav.channels != master.channels)
            reasons.push_back("format differs from the master's");
        if (std::fabs(measurement.durationSeconds - reference->durationSeconds) > lengthToleranceSeconds)
            reasons.push_back(fmt::format("length {:.2f} s, the master is {:.2f} s",
                                          measurement.durationSeconds, reference->durationSeconds));
    }

    if (measurement.leadingSilenceMs > maxLeadingSilenceMs)
        reasons.push_back(fmt::format("{:.0f} ms of silence at the head", measurement.leadingSilenceMs));

    // A single over fails the print in either format; `isFloat` changes only the wording.
    if (measurement.overCount >= 1)
        reasons.push_back(wav.isFloat ? fmt::format("{} sample(s) at or over full scale in a 32-float print",
                                                    measurement.overCount)
                                      : fmt::format("{} clipped sample(s)", measurement.overCount));

    // Must follow every rule, since a reason added later would leave the flag out of step.
    verdict.pass = reasons.empty();
    return verdict;
}

} // namespace TessalyCore
