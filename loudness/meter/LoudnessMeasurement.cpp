#include "loudness/meter/LoudnessMeasurement.hpp"

#include "loudness/wav/WAVError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <nlohmann/json.hpp>

namespace ZuzaridiZid {

nlohmann::json LoudnessMeasurement::toJSON() const {
    nlohmann::json json = {
        {"sampleRate", sampleRate},
        {"channelCount", channelCount},
        {"durationSeconds", durationSeconds},
        {"overCount", overCount},
        {"leadingSilenceMs", leadingSilenceMs},
        {"trailingSilenceMs", trailingSilenceMs},
    };
    auto optional = [&](const char* name, const std::optional<double>& value) {
        if (value) json[name] = *value;
    };
    optional("integratedLUFS", integratedLUFS);
    optional("maxMomentaryLUFS", maxMomentaryLUFS);
    optional("maxShortTermLUFS", maxShortTermLUFS);
    optional("loudnessRangeLU", loudnessRangeLU);
    optional("truePeakDBTP", truePeakDBTP);
    optional("samplePeakDBFS", samplePeakDBFS);
    return json;
}

LoudnessMeasurement LoudnessMeasurement::fromJSON(const nlohmann::json& json) {
    using Support::StrictJSON;
    try {
        LoudnessMeasurement m;
        m.sampleRate = StrictJSON::requiredNumber(json, "sampleRate");
        m.channelCount = StrictJSON::requiredInteger(json, "channelCount");
        m.durationSeconds = StrictJSON::requiredNumber(json, "durationSeconds");
        m.integratedLUFS = StrictJSON::optionalNumber(json, "integratedLUFS");
        m.maxMomentaryLUFS = StrictJSON::optionalNumber(json, "maxMomentaryLUFS");
        m.maxShortTermLUFS = StrictJSON::optionalNumber(json, "maxShortTermLUFS");
        m.loudnessRangeLU = StrictJSON::optionalNumber(json, "loudnessRangeLU");
        m.truePeakDBTP = StrictJSON::optionalNumber(json, "truePeakDBTP");
        m.samplePeakDBFS = StrictJSON::optionalNumber(json, "samplePeakDBFS");
        m.overCount = StrictJSON::requiredInteger(json, "overCount");
        m.leadingSilenceMs = StrictJSON::requiredNumber(json, "leadingSilenceMs");
        m.trailingSilenceMs = StrictJSON::requiredNumber(json, "trailingSilenceMs");
        return m;
    } catch (const Support::SupportError& error) {
        throw WAVError(WAVError::Kind::json, error.description());
    }
}

} // namespace ZuzaridiZid
