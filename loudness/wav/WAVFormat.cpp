#include "loudness/wav/WAVFormat.hpp"

#include "loudness/wav/WAVError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <nlohmann/json.hpp>

namespace ZuzaridiZid {

nlohmann::json WAVFormat::toJSON() const {
    return {{"sampleRate", sampleRate}, {"channels", channels}, {"bitDepth", bitDepth}, {"isFloat", isFloat}};
}

WAVFormat WAVFormat::fromJSON(const nlohmann::json& json) {
    using Support::StrictJSON;
    try {
        WAVFormat format;
        format.sampleRate = StrictJSON::requiredInteger(json, "sampleRate");
        format.channels = StrictJSON::requiredInteger(json, "channels");
        format.bitDepth = StrictJSON::requiredInteger(json, "bitDepth");
        format.isFloat = StrictJSON::requiredBoolean(json, "isFloat");
        return format;
    } catch (const Support::SupportError& error) {
        throw WAVError(WAVError::Kind::json, error.description());
    }
}

} // namespace ZuzaridiZid
