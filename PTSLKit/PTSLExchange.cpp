/*
 * Translates one recorded exchange to and from its JSON object. Writing leaves out absent optional
 * members, while the status and both response texts are written unconditionally and demanded again
 * on reading. Enums and rule scalars are converted by their own functions.
 */
#include "PTSLKit/PTSLExchange.hpp"

#include "PTSLKit/PTSLEnum.hpp"
#include "support/StrictJSON.hpp"
#include "support/SupportError.hpp"

#include <nlohmann/json.hpp>

namespace PTSLKit {
namespace {

using Support::StrictJSON;

// Tests the optional, not its value: a `versionRevision` holding 0 is written as 0, and an empty
// one leaves no member.
void putOptional(nlohmann::json& object, const char* name, const auto& value) {
    if (value) object[name] = *value;
}

} // namespace

nlohmann::json PTSLExchange::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    if (match) {
        nlohmann::json rules = nlohmann::json::object();
        for (const auto& [name, scalar] : *match)
            rules[name] = scalar.toJSON();
        object["match"] = std::move(rules);
    }
    putOptional(object, "request_body_json", requestBodyJSON);
    object["status"] = enumToJSON(status);
    // The response bodies go in as JSON strings, not as nested objects, so their exact text,
    // spacing included, is kept.
    object["response_body_json"] = responseBodyJSON;
    object["response_error_json"] = responseErrorJSON;
    putOptional(object, "version", version);
    putOptional(object, "version_minor", versionMinor);
    putOptional(object, "version_revision", versionRevision);
    putOptional(object, "task_id", taskId);
    return object;
}

PTSLExchange PTSLExchange::fromJSON(const nlohmann::json& json) {
    PTSLExchange exchange;
    if (const nlohmann::json* rules = StrictJSON::optionalMember(json, "match")) {
        if (!rules->is_object())
            throw Support::SupportError(Support::SupportError::Kind::json, "'match' is not an object");
        // Done before the loop so that a "match" of {} yields a present but empty map, distinct
        // from no "match" at all.
        exchange.match.emplace();
        for (const auto& [name, value] : rules->items()) {
            // The prefix puts the path into the error: an array under "type" is reported as
            // 'match.type'.
            exchange.match->emplace(name, JSONScalar::fromJSON(value, "match." + name));
        }
    }
    exchange.requestBodyJSON = StrictJSON::optionalString(json, "request_body_json");
    exchange.status = enumFromJSON<PTSLTaskStatus>(StrictJSON::member(json, "status"));
    exchange.responseBodyJSON = StrictJSON::requiredString(json, "response_body_json");
    exchange.responseErrorJSON = StrictJSON::requiredString(json, "response_error_json");
    exchange.version = StrictJSON::optionalInteger(json, "version");
    exchange.versionMinor = StrictJSON::optionalInteger(json, "version_minor");
    exchange.versionRevision = StrictJSON::optionalInteger(json, "version_revision");
    exchange.taskId = StrictJSON::optionalString(json, "task_id");
    return exchange;
}

} // namespace PTSLKit
