/*
 * Converts a WAV format to and from JSON through the shared record coder, with the same key style
 * both ways so that written JSON reads back.
 */
#include "loudness/wav/WAVFormat.hpp"

#include "loudness/wav/WAVError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace ZuzaridiZid {

nlohmann::json WAVFormat::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

WAVFormat WAVFormat::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<WAVFormat>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        // Rethrown as the module's own error type, with the coder's text kept.
        throw WAVError(WAVError::Kind::json, error.description());
    }
}

} // namespace ZuzaridiZid
