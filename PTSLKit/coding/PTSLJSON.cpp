/*
 * Does the untyped part of coding command bodies: parsing, key conversion, dumping and error
 * translation. Incoming text is trimmed, parsed and given camelCase keys, so that the record coder
 * can match them against field names. On failure the coder's error is reworded here, with its path
 * turned back into the snake_case keys seen in the body.
 */
#include "PTSLKit/coding/PTSLJSON.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"

#include <fmt/core.h>
#include <variant>

namespace PTSLKit {
namespace {

// Lists are "lists" in the body coder's texts; every other type has the plain words.
std::string_view expectedText(Support::CodingError::Expected expected) {
    if (expected == Support::CodingError::Expected::array) return "a list";
    return Support::CodingError::plainName(expected);
}

} // namespace

nlohmann::json PTSLJSON::withCamelCaseKeys(const nlohmann::json& json) {
    if (json.is_object()) {
        // Starting from an explicit object keeps an empty one as {}; a default-constructed value
        // would stay null. The array branch does the same for [].
        nlohmann::json object = nlohmann::json::object();
        // Two spellings of one key ("sessionId" and "session_id"): the first in key order wins.
        for (const auto& [key, value] : json.items())
            object.emplace(camelCase(key), withCamelCaseKeys(value));
        return object;
    }
    if (json.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : json)
            array.push_back(withCamelCaseKeys(element));
        return array;
    }
    return json;
}

nlohmann::json PTSLJSON::parseBody(std::string_view text) {
    std::string_view body = Support::Text::trimmed(text);
    // A reply without a body thus reads as an object with no members, and a required field is then
    // reported as missing.
    if (body.empty()) body = "{}";
    try {
        return withCamelCaseKeys(Support::StrictJSON::parse(body));
    } catch (const Support::SupportError& error) {
        throw PTSLJSONError(PTSLJSONError::Kind::malformed, error.description());
    }
}

std::string PTSLJSON::dump(const nlohmann::json& json) {
    try {
        // With its default settings `dump` throws type_error on a string that is not valid UTF-8.
        return json.dump();
    } catch (const nlohmann::json::type_error& error) {
        throw PTSLJSONError(
            PTSLJSONError::Kind::encoding,
            fmt::format("cannot write a command body: text that is not UTF-8 ({})", error.what()));
    }
}

std::string PTSLJSON::pathText(const Support::CodingPath& path) {
    std::vector<Support::CodingStep> steps;
    steps.reserve(path.steps().size());
    // Only keys are respelled, and index steps are copied unchanged: trackList, 0, name becomes
    // "track_list[0].name".
    for (const Support::CodingStep& step : path.steps()) {
        if (const auto* key = std::get_if<std::string>(&step))
            steps.emplace_back(snakeCase(*key));
        else
            steps.push_back(step);
    }
    return Support::CodingPath(std::move(steps)).text();
}

PTSLJSONError PTSLJSON::error(const Support::CodingError& failure) {
    using K = Support::CodingError::Kind;
    const std::string path = pathText(failure.path());
    const std::string quoted = failure.path().isRoot() ? std::string("the body") : "'" + path + "'";
    switch (failure.kind()) {
    // An explicit null is reported exactly like an absent key.
    case K::missing:
    case K::null:
        return {PTSLJSONError::Kind::missingKey, quoted + " is missing", path};
    case K::wrongType:
        return {PTSLJSONError::Kind::wrongType, fmt::format("{} is not {}", quoted, expectedText(failure.expected())),
                path};
    case K::unknownValue:
        return {PTSLJSONError::Kind::unknownValue, failure.description(), path};
    // Has no wording of its own, so it leaves the switch and is reported as wrongType with the
    // coder's description.
    case K::unknownKey:
        break;
    }
    return {PTSLJSONError::Kind::wrongType, failure.description(), path};
}

namespace PTSLJSONDetail {

// Translates the failure here so that PTSLEnumTable::read, which calls this for values other than
// strings, reports a wrong type as the same error class it throws for unknown values.
std::int64_t readInteger(const nlohmann::json& json, const Support::CodingPath& path) {
    try {
        return Support::RecordCoder::read<std::int64_t>(json, path);
    } catch (const Support::CodingError& failure) {
        throw PTSLJSON::error(failure);
    }
}

} // namespace PTSLJSONDetail

} // namespace PTSLKit
