/*
 * Converts measurements to JSON and back; both directions pass the same key style, so reading
 * looks for the names that writing used.
 */
#include "loudness/meter/LoudnessMeasurement.hpp"

#include "loudness/wav/WAVError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace ZuzaridiZid {

nlohmann::json LoudnessMeasurement::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

LoudnessMeasurement LoudnessMeasurement::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<LoudnessMeasurement>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        // Rethrown so callers handle one error type; the coder's description is kept.
        throw WAVError(WAVError::Kind::json, error.description());
    }
}

} // namespace ZuzaridiZid
