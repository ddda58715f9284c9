#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace PTSLKit {

/// The body coder of the scripting interface, over Support::RecordCoder. Bodies are compact
/// JSON whose keys are the records' field names in snake_case, sorted, with "/" unescaped;
/// optional fields are left out when absent. Reading converts every incoming key from
/// snake_case before matching, so "session_id" and "sessionId" both fill `sessionId`. All
/// functions are pure and may be called from any thread; every failure is a PTSLJSONError.
///
///     std::string body = PTSLJSON::encode(request);        // "" when Request::hasBody is false
///     auto reply = PTSLJSON::decode<Request::Response>(replyBody);
struct PTSLJSON {
    /// The body text of `record`; "" without encoding anything when the type has no body.
    template <PTSLRecord R> static std::string encode(const R& record);

    /// Reads `text` as an `R`: blanks and line breaks are trimmed, an empty text reads as "{}".
    template <PTSLRecord R> static R decode(std::string_view text);

    /// `record` as a JSON tree with wire keys (what encode writes, before it is dumped).
    template <PTSLRecord R> static nlohmann::json toJSON(const R& record);
    /// Reads an `R` from a tree whose keys are still in wire form.
    template <PTSLRecord R> static R fromJSON(const nlohmann::json& json);

    /// camelCase to snake_case: `saveOnClose` becomes save_on_close, `fileId` file_id.
    static std::string snakeCase(std::string_view name) { return Support::snakeCase(name); }
    /// snake_case to camelCase: session_id and session_ID become sessionId; a key without an
    /// inner underscore stays as it is.
    static std::string camelCase(std::string_view key) { return Support::camelCase(key); }

    /// Parses a body (trimmed, empty as "{}") and converts every object key to camelCase.
    static nlohmann::json parseBody(std::string_view text);
    /// `json` with every object key converted to camelCase.
    static nlohmann::json withCamelCaseKeys(const nlohmann::json& json);
    /// Compact text of a tree; keys come out sorted. Throws `encoding` for text that is not UTF-8.
    static std::string dump(const nlohmann::json& json);

    /// `path` as a body's wire location: keys in snake_case ("track_list[0].name"); empty for
    /// the whole body.
    static std::string pathText(const Support::CodingPath& path);
    /// The body coder's error for a failure of the record coder, in the body's own words
    /// ("'track_list[1].name' is missing", "the body is not an object").
    static PTSLJSONError error(const Support::CodingError& failure);

private:
    // Reads from a tree whose keys are already camelCase, as the field names are.
    template <PTSLRecord R> static R readCamelCase(const nlohmann::json& json);
};

namespace PTSLJSONDetail {

/// An integer read the body coder's way; throws PTSLJSONError(wrongType) naming `path`.
std::int64_t readInteger(const nlohmann::json& json, const Support::CodingPath& path);

} // namespace PTSLJSONDetail

template <PTSLRecord R> std::string PTSLJSON::encode(const R& record) {
    if constexpr (requires { R::hasBody; }) {
        if (!R::hasBody) return {};
    }
    return dump(toJSON(record));
}

template <PTSLRecord R> R PTSLJSON::decode(std::string_view text) {
    return readCamelCase<R>(parseBody(text));
}

template <PTSLRecord R> nlohmann::json PTSLJSON::toJSON(const R& record) {
    return Support::RecordCoder::write(record, {Support::KeyStyle::snakeCase});
}

template <PTSLRecord R> R PTSLJSON::fromJSON(const nlohmann::json& json) {
    return readCamelCase<R>(withCamelCaseKeys(json));
}

template <PTSLRecord R> R PTSLJSON::readCamelCase(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<R>(json);
    } catch (const Support::CodingError& failure) {
        throw error(failure);
    }
}

} // namespace PTSLKit
