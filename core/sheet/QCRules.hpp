#pragma once

#include "core/sheet/QCVerdict.hpp"
#include "core/sheet/SpecRow.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <optional>

namespace TessalyCore {

/// The master print's format and measured length, against which later versions are judged.
struct QCReference {
    ZuzaridiZid::WAVFormat format;
    double durationSeconds = 0; ///< s

    bool operator==(const QCReference&) const = default;
};

/// Judges a measured print against its Spec Sheet row. Pure: any thread, never fails.
struct QCRules {
    static constexpr double maxLeadingSilenceMs = 500.0;   ///< ms; more fails
    static constexpr double lengthToleranceSeconds = 0.05; ///< s; a larger difference from the master fails

    /// A limiter-off print (or a row with headroom and no loudness target) is judged by its
    /// true peak against the headroom only; any other print by loudness and true peak. Then
    /// format, the master reference when given, leading silence and overs.
    static QCVerdict evaluate(const ZuzaridiZid::LoudnessMeasurement& measurement,
                              const ZuzaridiZid::WAVFormat& wav, const SpecRow& spec, bool limiterOff,
                              const std::optional<QCReference>& reference);
};

} // namespace TessalyCore
