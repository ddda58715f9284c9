#pragma once

#include "support/coding/CodingError.hpp"
#include "support/coding/ValueCoding.hpp"

#include <concepts>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// An enumeration written on the wire as one fixed text per case: `rawValue(E)` gives the text
/// and `fromRawValue(std::string_view, E*)` the case of an exact text (nullopt for any other);
/// the pointer only selects the enumeration.
template <typename E>
concept RawValued = std::is_enum_v<E> && requires(E value, std::string_view text) {
    { rawValue(value) } -> std::convertible_to<std::string_view>;
    { fromRawValue(text, static_cast<E*>(nullptr)) } -> std::same_as<std::optional<E>>;
};

/// The case of an exact raw value; nullopt for any other text.
template <RawValued E> std::optional<E> fromRaw(std::string_view text) {
    return fromRawValue(text, static_cast<E*>(nullptr));
}

} // namespace KeloAPIKit

/// A raw-valued enumeration in JSON: its raw value as a string; reading any other string fails.
/// Names are qualified: once a second constrained specialisation (the scripting enumerations')
/// is in the same translation unit, g++ 12 no longer finds them unqualified.
template <KeloAPIKit::RawValued E> struct Support::ValueCoding<E> {
    static nlohmann::json write(E value) { return std::string(rawValue(value)); }
    static E read(const nlohmann::json& json, const Support::CodingPath& path) {
        if (!json.is_string())
            throw Support::CodingError(Support::CodingError::Kind::wrongType, path, Support::CodingError::Expected::string);
        if (const auto value = KeloAPIKit::fromRaw<E>(json.get_ref<const std::string&>())) return *value;
        throw Support::CodingError(Support::CodingError::Kind::unknownValue, path, Support::CodingError::Expected::string);
    }
};
