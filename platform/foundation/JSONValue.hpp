#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace KeloAPIKit {

/// A free-form JSON tree: request bodies without a record of their own, free-form parts of
/// answers, event frames. Every number is held as a 64-bit double, so integers beyond 2^53 may
/// lose precision. A plain value: copied, compared and hashed structurally; any thread.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    enum class Kind { null, boolean, number, string, array, object };

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool flag) : value_(flag) {}
    JSONValue(double number) : value_(number) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    JSONValue(Integer number) : value_(static_cast<double>(number)) {}
    JSONValue(std::string text) : value_(std::move(text)) {}
    JSONValue(std::string_view text) : value_(std::string(text)) {}
    JSONValue(const char* text) : value_(std::string(text)) {}
    JSONValue(Array elements) : value_(std::move(elements)) {}
    JSONValue(Object members) : value_(std::move(members)) {}

    /// An object from key and value pairs; a repeated key is a programming error and throws
    /// std::invalid_argument.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    /// An array of the texts as strings, in order (lists of ids in request bodies).
    static JSONValue stringArray(const std::vector<std::string>& texts);

    /// Reads one JSON value. Throws KeloError::decoding for malformed text, invalid UTF-8,
    /// nesting deeper than 256 levels or a number too large for a double.
    static JSONValue parse(std::string_view bytes);
    /// Compact JSON text. A number without a fraction below 2^53 in magnitude is written as an
    /// integer (-0 as 0). Throws KeloError::transport for a number that is not finite.
    std::string encoded() const;

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }

    /// The member under `key` of an object; nullptr when missing and for every other kind.
    const JSONValue* member(std::string_view key) const;
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    /// The number truncated toward zero; nullopt for other kinds and for a number that is not
    /// finite or lies outside the signed 64-bit range.
    std::optional<std::int64_t> intValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }

    /// Same kind and equal payloads; numbers compare as doubles (0 equals -0, NaN equals
    /// nothing), objects ignore member order.
    bool operator==(const JSONValue& other) const;
    /// Consistent with ==: -0 hashes as 0 and member order does not matter.
    std::size_t hash() const;

private:
    std::variant<std::monostate, bool, double, std::string, Array, Object> value_;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::JSONValue> {
    std::size_t operator()(const KeloAPIKit::JSONValue& value) const { return value.hash(); }
};
