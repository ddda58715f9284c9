/*
 * Maps a scripting enumeration's raw values to names and back. The constructor fills two hash
 * maps, one from the canonical names and one from the accepted spellings, and `read` uses both: it
 * turns a JSON value into a number by spelling or by digits, then lets it through only if a case
 * has that number.
 */
#include "PTSLKit/coding/PTSLEnumTable.hpp"

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"

#include <charconv>
#include <fmt/core.h>

namespace PTSLKit {
namespace {

// A whole decimal integer: one optional sign, then ASCII digits only (leading zeros allowed),
// within the signed 64-bit range. No blanks, fractions or exponents.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Unsigned parsing leaves room for 9223372036854775808, the magnitude of INT64_MIN, and
    // refuses a second sign, as in "+-5".
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Catches overflow as well as leftovers: "12x" stops at the x, before the end of the text.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > largest) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > largest + 1) return std::nullopt;
    // INT64_MIN is returned directly because its magnitude does not fit in a signed 64-bit integer
    // and so cannot be cast and negated.
    return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

} // namespace

PTSLEnumTable::PTSLEnumTable(std::string_view typeName, std::span<const PTSLEnumName> cases,
                             std::span<const PTSLEnumName> accepted)
    : typeName_(typeName), cases_(cases) {
    // `emplace` never overwrites, so when a raw value is listed twice the first name stays
    // canonical; the same holds for repeated spellings below.
    namesByValue_.reserve(cases.size());
    for (const PTSLEnumName& entry : cases)
        namesByValue_.emplace(entry.value, entry.name);
    valuesByName_.reserve(accepted.size());
    for (const PTSLEnumName& entry : accepted)
        valuesByName_.emplace(entry.name, entry.value);
}

std::string PTSLEnumTable::name(std::int64_t raw) const {
    const auto it = namesByValue_.find(raw);
    if (it == namesByValue_.end()) return std::to_string(raw);
    return std::string(it->second);
}

std::optional<std::int64_t> PTSLEnumTable::valueForName(std::string_view name) const {
    const auto it = valuesByName_.find(name);
    if (it == valuesByName_.end()) return std::nullopt;
    return it->second;
}

std::int64_t PTSLEnumTable::read(const nlohmann::json& value, const Support::CodingPath& path) const {
    if (!value.is_string()) {
        const std::int64_t number = PTSLJSONDetail::readInteger(value, path);
        if (!hasCase(number))
            throw PTSLJSONError(PTSLJSONError::Kind::unknownValue,
                                fmt::format("unknown {} number {}", typeName_, number), PTSLJSON::pathText(path));
        return number;
    }
    const std::string& text = value.get_ref<const std::string&>();
    // Spellings are tried before digits. A spelling whose value is no case does not end the search
    // but falls through to the decimal reading.
    if (const auto named = valueForName(text); named && hasCase(*named)) return *named;
    if (const auto number = decimalInteger(text); number && hasCase(*number)) return *number;
    throw PTSLJSONError(PTSLJSONError::Kind::unknownValue, fmt::format("unknown {} name {}", typeName_, text),
                        PTSLJSON::pathText(path));
}

} // namespace PTSLKit
