#include "core/sheet/QCVerdict.hpp"

#include "core/documents/DocumentError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace TessalyCore {

nlohmann::json QCVerdict::toJSON() const {
    nlohmann::json json = {{"pass", pass}, {"reasons", reasons}};
    if (suggestedGainDB) json["suggestedGainDB"] = *suggestedGainDB;
    return json;
}

QCVerdict QCVerdict::fromJSON(const nlohmann::json& json) {
    using Support::StrictJSON;
    try {
        QCVerdict verdict;
        for (const char* name : {"pass", "reasons"})
            if (json.is_object() && !json.contains(name))
                throw DocumentError(
                    DocumentError::Kind::missingKey,
                    fmt::format("cannot read the quality-check verdict: '{}' is missing", name));
        verdict.pass = StrictJSON::requiredBoolean(json, "pass");
        const auto& reasons = StrictJSON::member(json, "reasons");
        if (!reasons.is_array())
            throw Support::SupportError(Support::SupportError::Kind::json, "'reasons' is not an array");
        for (const auto& reason : reasons)
            verdict.reasons.push_back(StrictJSON::string(reason, "reasons"));
        verdict.suggestedGainDB = StrictJSON::optionalNumber(json, "suggestedGainDB");
        return verdict;
    } catch (const Support::SupportError& error) {
        throw DocumentError(DocumentError::Kind::wrongType,
                            fmt::format("cannot read the quality-check verdict: {}", error.description()));
    }
}

} // namespace TessalyCore
