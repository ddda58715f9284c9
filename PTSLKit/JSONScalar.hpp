#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace PTSLKit {

/// One scalar JSON value: a rule's expected value in a fixture's "match". Compares by value;
/// numbers compare as floating point, so 1 and 1.0 are equal. Pure: any thread.
class JSONScalar {
public:
    enum class Kind { string, number, boolean, null };

    static JSONScalar string(std::string value) { return JSONScalar(Value(std::move(value))); }
    static JSONScalar number(double value) { return JSONScalar(Value(value)); }
    static JSONScalar boolean(bool value) { return JSONScalar(Value(value)); }
    static JSONScalar null() { return JSONScalar(Value(nullptr)); }

    Kind kind() const noexcept;
    /// The payload of a string, number or boolean scalar; std::bad_variant_access otherwise.
    const std::string& stringValue() const { return std::get<std::string>(value_); }
    double numberValue() const { return std::get<double>(value_); }
    bool booleanValue() const { return std::get<bool>(value_); }

    bool operator==(const JSONScalar&) const = default;

    /// True when `value` is of this scalar's kind and equal to it; arrays and objects never are.
    bool matches(const nlohmann::json& value) const;

    nlohmann::json toJSON() const;
    /// Reads null, true/false, a number or a string. Throws Support::SupportError(json) naming
    /// `name` for an array or an object.
    static JSONScalar fromJSON(const nlohmann::json& json, std::string_view name);

private:
    using Value = std::variant<std::string, double, bool, std::nullptr_t>;
    explicit JSONScalar(Value value) : value_(std::move(value)) {}

    Value value_;
};

} // namespace PTSLKit

template <> struct std::hash<PTSLKit::JSONScalar> {
    std::size_t operator()(const PTSLKit::JSONScalar& scalar) const noexcept;
};
