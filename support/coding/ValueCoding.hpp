#pragma once

#include "support/coding/CodingPath.hpp"

#include <concepts>
#include <nlohmann/json.hpp>

namespace Support {

/// A value with a coding of its own, chosen outside the type: specialise
/// `template <> struct Support::ValueCoding<Colour>` (or partially, for a family of enumerations)
/// with `static nlohmann::json write(const T&)` and `static T read(const nlohmann::json&,
/// const CodingPath&)`; `read` throws CodingError (or its module's error).
template <typename T> struct ValueCoding {};

template <typename T>
concept ValueCoded = requires(const T& value, const nlohmann::json& json, const CodingPath& path) {
    { ValueCoding<T>::write(value) } -> std::convertible_to<nlohmann::json>;
    { ValueCoding<T>::read(json, path) } -> std::same_as<T>;
};

/// A value that codes itself: `toJSON()` and `static T fromJSON(const nlohmann::json&,
/// const CodingPath&)`.
template <typename T>
concept SelfCoded = requires(const T& value, const nlohmann::json& json, const CodingPath& path) {
    { value.toJSON() } -> std::convertible_to<nlohmann::json>;
    { T::fromJSON(json, path) } -> std::same_as<T>;
};

} // namespace Support
