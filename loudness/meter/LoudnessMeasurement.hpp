#pragma once

#include "support/coding/Field.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <tuple>

namespace ZuzaridiZid {

/// The measurement of one print. The six loudness and peak figures are absent when they
/// cannot be measured (silence, audio shorter than a gating block) and are then omitted
/// from the JSON. Compares by value over all twelve fields.
struct LoudnessMeasurement {
    double sampleRate = 0; ///< Hz, as given
    std::int64_t channelCount = 0;
    double durationSeconds = 0;             ///< s
    std::optional<double> integratedLUFS;   ///< LUFS, gated
    std::optional<double> maxMomentaryLUFS; ///< LUFS, 400 ms, ungated
    std::optional<double> maxShortTermLUFS; ///< LUFS, 3 s, ungated
    std::optional<double> loudnessRangeLU;  ///< LU
    std::optional<double> truePeakDBTP;     ///< dBTP
    std::optional<double> samplePeakDBFS;   ///< dBFS
    std::int64_t overCount = 0;             ///< samples at or over full scale, all channels
    double leadingSilenceMs = 0;            ///< ms
    double trailingSilenceMs = 0;           ///< ms

    bool operator==(const LoudnessMeasurement&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        using M = LoudnessMeasurement;
        return std::tuple{Field{"sampleRate", &M::sampleRate},
                          Field{"channelCount", &M::channelCount},
                          Field{"durationSeconds", &M::durationSeconds},
                          Field{"integratedLUFS", &M::integratedLUFS},
                          Field{"maxMomentaryLUFS", &M::maxMomentaryLUFS},
                          Field{"maxShortTermLUFS", &M::maxShortTermLUFS},
                          Field{"loudnessRangeLU", &M::loudnessRangeLU},
                          Field{"truePeakDBTP", &M::truePeakDBTP},
                          Field{"samplePeakDBFS", &M::samplePeakDBFS},
                          Field{"overCount", &M::overCount},
                          Field{"leadingSilenceMs", &M::leadingSilenceMs},
                          Field{"trailingSilenceMs", &M::trailingSilenceMs}};
    }

    /// Members named as the fields; optionals written only when present.
    nlohmann::json toJSON() const;
    /// Non-optional members required, optional ones optional (absent or null reads as absent).
    /// Throws WAVError(json) naming the member that is missing or of the wrong type.
    static LoudnessMeasurement fromJSON(const nlohmann::json& json);
};

} // namespace ZuzaridiZid
