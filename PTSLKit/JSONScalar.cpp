/*
 * Converts between a variant-held scalar and nlohmann::json, compares the two and hashes the
 * scalar. The conversions out, the comparison and the hash branch on `kind`, so the payload getter
 * called in a branch fits the alternative held.
 */
#include "PTSLKit/JSONScalar.hpp"

#include "support/SupportError.hpp"

#include <nlohmann/json.hpp>

namespace PTSLKit {

// The case numbers follow the order of alternatives in `Value` (string 0, double 1, bool 2, null
// 3), so reordering that variant means changing them too.
JSONScalar::Kind JSONScalar::kind() const noexcept {
    switch (value_.index()) {
    case 0:
        return Kind::string;
    case 1:
        return Kind::number;
    case 2:
        return Kind::boolean;
    default:
        return Kind::null;
    }
}

bool JSONScalar::matches(const nlohmann::json& value) const {
    switch (kind()) {
    case Kind::string:
        return value.is_string() && value.get_ref<const std::string&>() == stringValue();
    case Kind::number:
        // A JSON integer is converted to double first, so 3 matches a scalar of 3.0; integers
        // beyond 2^53 may round and match a neighbour.
        return value.is_number() && value.get<double>() == numberValue();
    case Kind::boolean:
        return value.is_boolean() && value.get<bool>() == booleanValue();
    case Kind::null:
        return value.is_null();
    }
    return false;
}

nlohmann::json JSONScalar::toJSON() const {
    switch (kind()) {
    case Kind::string:
        return stringValue();
    case Kind::number:
        return numberValue();
    case Kind::boolean:
        return booleanValue();
    case Kind::null:
        break;
    }
    return nullptr;
}

JSONScalar JSONScalar::fromJSON(const nlohmann::json& json, std::string_view name) {
    if (json.is_null()) return null();
    if (json.is_boolean()) return boolean(json.get<bool>());
    if (json.is_number()) return number(json.get<double>());
    if (json.is_string()) return string(json.get<std::string>());
    throw Support::SupportError(Support::SupportError::Kind::json,
                                "'" + std::string(name) +
                                    "' is not a scalar (string, number, true, false or null)");
}

} // namespace PTSLKit

std::size_t std::hash<PTSLKit::JSONScalar>::operator()(const PTSLKit::JSONScalar& scalar) const noexcept {
    using Kind = PTSLKit::JSONScalar::Kind;
    // Mixed into the hash so that payloads of different kinds tend to land apart; null has no
    // payload and hashes to its kind alone, 3.
    const auto kind = static_cast<std::size_t>(scalar.kind());
    switch (scalar.kind()) {
    case Kind::string:
        return std::hash<std::string>{}(scalar.stringValue()) ^ kind;
    // 0.0 and -0.0 are equal, so they must hash alike.
    case Kind::number:
        return scalar.numberValue() == 0.0 ? kind : std::hash<double>{}(scalar.numberValue()) ^ kind;
    case Kind::boolean:
        return std::hash<bool>{}(scalar.booleanValue()) ^ kind;
    case Kind::null:
        break;
    }
    return kind;
}
