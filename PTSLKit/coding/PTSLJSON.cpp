#include "PTSLKit/coding/PTSLJSON.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"

#include <fmt/core.h>
#include <utility>

namespace PTSLKit {
namespace {

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
char toLower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char toUpper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = toLower(c);
    return result;
}

} // namespace

std::string PTSLJSON::snakeCase(std::string_view name) {
    // Words start at a capital that follows anything but a capital; a run of capitals is one
    // word, except that its last capital starts the next word when a lower-case letter follows
    // ("pathToAAF" is path_to_aaf, "URLValue" url_value).
    std::string result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i > 0 && isUpper(c)) {
            const bool afterCapital = isUpper(name[i - 1]);
            const bool beforeLower = i + 1 < name.size() && isLower(name[i + 1]);
            if (!afterCapital || beforeLower) result += '_';
        }
        result += toLower(c);
    }
    return result;
}

std::string PTSLJSON::camelCase(std::string_view key) {
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const std::size_t last = key.find_last_not_of('_');
    const std::string_view core = key.substr(first, last - first + 1);
    if (core.find('_') == std::string_view::npos) return std::string(key);
    std::string result(key.substr(0, first));
    bool firstPiece = true;
    std::size_t start = 0;
    while (start <= core.size()) {
        std::size_t end = core.find('_', start);
        if (end == std::string_view::npos) end = core.size();
        const std::string_view piece = core.substr(start, end - start);
        if (!piece.empty()) {
            if (firstPiece) {
                result += lowered(piece);
                firstPiece = false;
            } else {
                result += toUpper(piece.front());
                result += lowered(piece.substr(1));
            }
        }
        start = end + 1;
    }
    result += key.substr(last + 1);
    return result;
}

nlohmann::json PTSLJSON::withCamelCaseKeys(const nlohmann::json& json) {
    if (json.is_object()) {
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
    if (body.empty()) body = "{}";
    try {
        return withCamelCaseKeys(Support::StrictJSON::parse(body));
    } catch (const Support::SupportError& error) {
        throw PTSLJSONError(PTSLJSONError::Kind::malformed, error.description());
    }
}

std::string PTSLJSON::dump(const nlohmann::json& json) {
    try {
        return json.dump();
    } catch (const nlohmann::json::type_error& error) {
        throw PTSLJSONError(
            PTSLJSONError::Kind::encoding,
            fmt::format("cannot write a command body: text that is not UTF-8 ({})", error.what()));
    }
}

namespace PTSLJSONDetail {

void wrongType(const PTSLCodingPath& path, std::string_view expected) {
    throw PTSLJSONError(PTSLJSONError::Kind::wrongType, fmt::format("{} is not {}", path.quoted(), expected),
                        path.text());
}

void missing(const PTSLCodingPath& path) {
    throw PTSLJSONError(PTSLJSONError::Kind::missingKey, fmt::format("{} is missing", path.quoted()),
                        path.text());
}

std::int64_t readInteger(const nlohmann::json& json, const PTSLCodingPath& path) {
    try {
        return Support::StrictJSON::integer(json, path.text());
    } catch (const Support::SupportError&) {
        wrongType(path, "an integer");
    }
}

} // namespace PTSLJSONDetail

} // namespace PTSLKit
