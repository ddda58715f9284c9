/*
 * Converts a reply's list of command errors to and from JSON, leaving each entry to
 * PTSLCommandError. The JSON values use camel-case keys while the text form uses snake case, so
 * encode renames the keys just before dumping, and decode relies on parseBody to rename them back
 * before fromJSON looks for them.
 */
#include "PTSLKit/envelope/PTSLResponseError.hpp"

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"

#include <nlohmann/json.hpp>

namespace PTSLKit {
namespace {

// Rebuilds the tree recursively and renames object keys only: commandErrorType becomes
// command_error_type, while a type name held as a value stays as it is.
nlohmann::json withSnakeCaseKeys(const nlohmann::json& json) {
    if (json.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const nlohmann::json& element : json)
            array.push_back(withSnakeCaseKeys(element));
        return array;
    }
    if (!json.is_object()) return json;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : json.items())
        object[PTSLJSON::snakeCase(key)] = withSnakeCaseKeys(value);
    return object;
}

} // namespace

nlohmann::json PTSLResponseError::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const PTSLCommandError& error : errors)
        list.push_back(error.toJSON());
    // The double braces make nlohmann build an object with one member, not an array.
    return {{"errors", std::move(list)}};
}

PTSLResponseError PTSLResponseError::fromJSON(const nlohmann::json& json) {
    if (!json.is_object())
        throw PTSLJSONError(PTSLJSONError::Kind::wrongType, "the error JSON is not an object");
    const auto list = json.find("errors");
    if (list == json.end() || !list->is_array())
        throw PTSLJSONError(list == json.end() ? PTSLJSONError::Kind::missingKey
                                               : PTSLJSONError::Kind::wrongType,
                            "'errors' is missing or not a list", "errors");
    PTSLResponseError result;
    // One entry that is not an object makes this throw, and the entries read so far are discarded.
    for (const nlohmann::json& entry : *list)
        result.errors.push_back(PTSLCommandError::fromJSON(entry));
    return result;
}

std::string PTSLResponseError::encode() const {
    return PTSLJSON::dump(withSnakeCaseKeys(toJSON()));
}

PTSLResponseError PTSLResponseError::decode(std::string_view text) {
    return fromJSON(PTSLJSON::parseBody(text));
}

} // namespace PTSLKit
