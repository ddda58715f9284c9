#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// Strict typed reading of nlohmann-json values. Every accessor throws SupportError(json)
/// with a text naming the member ("'status' is not an integer") when the value has another
/// type; callers rethrow it as their module's error. Pure: any thread.
struct StrictJSON {
    /// Parses `text`; throws SupportError(json) for malformed JSON, invalid UTF-8 or nesting
    /// deeper than `maxDepth` (hostile input must not exhaust the stack).
    static nlohmann::json parse(std::string_view text, std::size_t maxDepth = 256);

    /// An integer only from a JSON integer or a number with no fractional part in range.
    static std::int64_t integer(const nlohmann::json& value, std::string_view name);
    /// True for a JSON number no int64 can hold: an unsigned integer past its top, a float at or
    /// beyond ±2^63 (the parser's form of integers past the range), a non-finite value.
    static bool outsideIntegerRange(const nlohmann::json& value);
    /// Any JSON number.
    static double number(const nlohmann::json& value, std::string_view name);
    /// true or false only.
    static bool boolean(const nlohmann::json& value, std::string_view name);
    /// A JSON string only.
    static std::string string(const nlohmann::json& value, std::string_view name);

    /// The member `name` of an object; throws when `object` is not an object or lacks it.
    static const nlohmann::json& member(const nlohmann::json& object, std::string_view name);
    /// The member `name`, or nullptr when absent or JSON null; throws when `object` is not an object.
    static const nlohmann::json* optionalMember(const nlohmann::json& object, std::string_view name);

    static std::int64_t requiredInteger(const nlohmann::json& object, std::string_view name);
    static double requiredNumber(const nlohmann::json& object, std::string_view name);
    static bool requiredBoolean(const nlohmann::json& object, std::string_view name);
    static std::string requiredString(const nlohmann::json& object, std::string_view name);

    static std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view name);
    static std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view name);
    static std::optional<bool> optionalBoolean(const nlohmann::json& object, std::string_view name);
    static std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view name);
};

} // namespace Support
