#pragma once

#include "PTSLKit/coding/PTSLCodingPath.hpp"
#include "PTSLKit/coding/PTSLEnum.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace PTSLKit {

/// The body coder of the scripting interface. Bodies are compact JSON whose keys are the
/// records' field names in snake_case, sorted, with "/" unescaped; optional fields are left out
/// when absent. Reading converts every incoming key from snake_case before matching, so
/// "session_id" and "sessionId" both fill `sessionId`. All functions are pure and may be called
/// from any thread; every failure is a PTSLJSONError.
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
    static std::string snakeCase(std::string_view name);
    /// snake_case to camelCase: session_id and session_ID become sessionId; a key without an
    /// inner underscore stays as it is.
    static std::string camelCase(std::string_view key);

    /// Parses a body (trimmed, empty as "{}") and converts every object key to camelCase.
    static nlohmann::json parseBody(std::string_view text);
    /// `json` with every object key converted to camelCase.
    static nlohmann::json withCamelCaseKeys(const nlohmann::json& json);
    /// Compact text of a tree; keys come out sorted. Throws `encoding` for text that is not UTF-8.
    static std::string dump(const nlohmann::json& json);
};

namespace PTSLJSONDetail {

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};

[[noreturn]] void wrongType(const PTSLCodingPath& path, std::string_view expected);
[[noreturn]] void missing(const PTSLCodingPath& path);
std::int64_t readInteger(const nlohmann::json& json, const PTSLCodingPath& path);

template <typename T> nlohmann::json write(const T& value);
template <typename T> T read(const nlohmann::json& json, const PTSLCodingPath& path);

template <PTSLRecord R> nlohmann::json writeRecord(const R& record) {
    nlohmann::json object = nlohmann::json::object();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const auto& value = record.*(field.member);
                    using Value = std::remove_cvref_t<decltype(value)>;
                    if constexpr (IsOptional<Value>::value) {
                        if (value) object[PTSLJSON::snakeCase(field.name)] = write(*value);
                    } else {
                        object[PTSLJSON::snakeCase(field.name)] = write(value);
                    }
                }(),
                ...);
        },
        R::fields());
    return object;
}

template <PTSLRecord R> R readRecord(const nlohmann::json& json, const PTSLCodingPath& path) {
    R record{};
    constexpr std::size_t fieldCount = std::tuple_size_v<decltype(R::fields())>;
    // A record without fields does not look at the JSON at all.
    if constexpr (fieldCount > 0) {
        if (!json.is_object()) wrongType(path, "an object");
        std::apply(
            [&](const auto&... field) {
                (
                    [&] {
                        auto& value = record.*(field.member);
                        using Value = std::remove_cvref_t<decltype(value)>;
                        const PTSLCodingPath fieldPath(path, field.name);
                        const auto found = json.find(field.name);
                        if (found == json.end() || found->is_null()) {
                            if constexpr (IsOptional<Value>::value) {
                                value.reset();
                            } else {
                                if (!field.emptyWhenAbsent) missing(fieldPath);
                                value = Value{};
                            }
                            return;
                        }
                        if constexpr (IsOptional<Value>::value)
                            value = read<typename Value::value_type>(*found, fieldPath);
                        else
                            value = read<Value>(*found, fieldPath);
                    }(),
                    ...);
            },
            R::fields());
    }
    return record;
}

template <typename T> nlohmann::json write(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::int64_t>) {
        return value;
    } else if constexpr (PTSLEnum<T>) {
        return enumToJSON(value);
    } else if constexpr (PTSLCustomValue<T>) {
        return value.toJSON();
    } else if constexpr (IsVector<T>::value) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value)
            array.push_back(write(element));
        return array;
    } else {
        static_assert(PTSLRecord<T>,
                      "a body holds texts, integers, truth values, enumerations, lists and records");
        return writeRecord(value);
    }
}

template <typename T> T read(const nlohmann::json& json, const PTSLCodingPath& path) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) wrongType(path, "a string");
        return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) wrongType(path, "true or false");
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return readInteger(json, path);
    } else if constexpr (PTSLEnum<T>) {
        return enumFromJSON<T>(json, path);
    } else if constexpr (PTSLCustomValue<T>) {
        return T::fromJSON(json, path);
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array()) wrongType(path, "a list");
        T list;
        list.reserve(json.size());
        std::size_t index = 0;
        for (const auto& element : json) {
            const PTSLCodingPath elementPath(path, index++);
            list.push_back(read<typename T::value_type>(element, elementPath));
        }
        return list;
    } else {
        static_assert(PTSLRecord<T>,
                      "a body holds texts, integers, truth values, enumerations, lists and records");
        return readRecord<T>(json, path);
    }
}

} // namespace PTSLJSONDetail

template <PTSLRecord R> std::string PTSLJSON::encode(const R& record) {
    if constexpr (requires { R::hasBody; }) {
        if (!R::hasBody) return {};
    }
    return dump(toJSON(record));
}

template <PTSLRecord R> R PTSLJSON::decode(std::string_view text) {
    return PTSLJSONDetail::readRecord<R>(parseBody(text), PTSLCodingPath());
}

template <PTSLRecord R> nlohmann::json PTSLJSON::toJSON(const R& record) {
    return PTSLJSONDetail::writeRecord(record);
}

template <PTSLRecord R> R PTSLJSON::fromJSON(const nlohmann::json& json) {
    return PTSLJSONDetail::readRecord<R>(withCamelCaseKeys(json), PTSLCodingPath());
}

} // namespace PTSLKit
