#pragma once

#include "support/coding/Field.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <tuple>

namespace ZuzaridiZid {

/// The format of a WAV file as its format chunk states it. Compares by value.
struct WAVFormat {
    std::int64_t sampleRate = 0; ///< Hz
    std::int64_t channels = 0;
    std::int64_t bitDepth = 0; ///< bits per sample as stated (20 for 20-bit audio in 3-byte containers)
    bool isFloat = false;      ///< IEEE float samples rather than integer PCM

    bool operator==(const WAVFormat&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"sampleRate", &WAVFormat::sampleRate}, Field{"channels", &WAVFormat::channels},
                          Field{"bitDepth", &WAVFormat::bitDepth}, Field{"isFloat", &WAVFormat::isFloat}};
    }

    /// {"sampleRate","channels","bitDepth","isFloat"}; all four required when reading.
    nlohmann::json toJSON() const;
    /// Throws WAVError(json) naming the member that is missing or of the wrong type.
    static WAVFormat fromJSON(const nlohmann::json& json);
};

} // namespace ZuzaridiZid
