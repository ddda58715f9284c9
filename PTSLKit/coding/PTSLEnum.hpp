#pragma once

#include "PTSLKit/coding/PTSLEnumTable.hpp"
#include "support/coding/ValueCoding.hpp"

#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace PTSLKit {

/// Each scripting enumeration specialises this with `static const PTSLEnumTable& table();`,
/// a table built once on first use.
template <typename E> struct PTSLEnumTraits;

/// A scripting enumeration: an enum class whose enumerators' values are the raw values that
/// the scripting interface uses, with its name tables.
template <typename E>
concept PTSLEnum = std::is_enum_v<E> && requires {
    { PTSLEnumTraits<E>::table() } -> std::same_as<const PTSLEnumTable&>;
};

template <PTSLEnum E> const PTSLEnumTable& enumTable() {
    return PTSLEnumTraits<E>::table();
}

template <PTSLEnum E> constexpr std::int64_t rawValue(E value) noexcept {
    return static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value));
}

/// The case with raw value `raw`, or nothing when no case has it.
template <PTSLEnum E> std::optional<E> enumFromRaw(std::int64_t raw) {
    if (!enumTable<E>().hasCase(raw)) return std::nullopt;
    return static_cast<E>(raw);
}

/// The canonical name (written in bodies, shown in errors, naming fixture files); the decimal
/// raw value for a value that no case names.
template <PTSLEnum E> std::string jsonName(E value) {
    return enumTable<E>().name(rawValue(value));
}

/// Every case in declaration order (ascending raw value).
template <PTSLEnum E> std::vector<E> allCases() {
    std::vector<E> cases;
    for (const PTSLEnumName& entry : enumTable<E>().cases())
        cases.push_back(static_cast<E>(entry.value));
    return cases;
}

/// A value as JSON: always a string holding its name.
template <PTSLEnum E> nlohmann::json enumToJSON(E value) {
    return jsonName(value);
}

/// Reads a value from one JSON value by the rules of PTSLEnumTable::read; throws PTSLJSONError.
template <PTSLEnum E> E enumFromJSON(const nlohmann::json& value, const Support::CodingPath& path = {}) {
    return static_cast<E>(enumTable<E>().read(value, path));
}

} // namespace PTSLKit

/// Every scripting enumeration is coded by name (read by the rules of its table) wherever a
/// record holds one.
template <typename E>
    requires PTSLKit::PTSLEnum<E>
struct Support::ValueCoding<E> {
    static nlohmann::json write(E value) { return PTSLKit::enumToJSON(value); }
    static E read(const nlohmann::json& json, const Support::CodingPath& path) { return PTSLKit::enumFromJSON<E>(json, path); }
};
