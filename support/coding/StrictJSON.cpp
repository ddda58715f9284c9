/*
 * Parses JSON text under a nesting limit and takes typed values out of the tree, throwing
 * SupportError of kind json when something does not fit. The required readers go through member
 * and the optional ones through optionalMember, which member itself builds on, so both treat null
 * as absent. The value found then goes to the reader for its type, which checks the JSON type
 * before converting. The record coder uses integer and outsideIntegerRange directly, so their
 * limits have to agree.
 */
#include "support/coding/StrictJSON.hpp"

#include "support/errors/SupportError.hpp"

#include <cmath>
#include <fmt/core.h>

namespace Support {
namespace {

[[noreturn]] void wrongType(std::string_view name, std::string_view expected) {
    throw SupportError(SupportError::Kind::json, fmt::format("'{}' is not {}", name, expected));
}

} // namespace

nlohmann::json StrictJSON::parse(std::string_view text, std::size_t maxDepth) {
    // Bound the nesting before the parser builds anything, so hostile input cannot
    // exhaust the stack in later recursion over the tree.
    std::size_t level = 0;
    // Brackets inside string literals must not count as nesting, so the scan follows quotes. An
    // escape covers just the one character after the backslash, which keeps an escaped quote from
    // ending the string.
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Exactly maxDepth levels pass: with a limit of 2, [[]] is accepted and [[[ throws at
            // its third bracket.
            if (++level > maxDepth) throw SupportError(SupportError::Kind::json, "JSON nested too deeply");
        } else if ((c == ']' || c == '}') && level > 0) {
            // The guard above keeps the unsigned level from wrapping on a stray closing bracket.
            // Mismatched brackets are left for the parser to reject.
            --level;
        }
    }
    // Parser exceptions are translated here, so callers need to handle only SupportError for
    // malformed text.
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        throw SupportError(SupportError::Kind::json, fmt::format("invalid JSON: {}", error.what()));
    }
}

std::int64_t StrictJSON::integer(const nlohmann::json& value, std::string_view name) {
    if (value.is_number_integer()) {
        // is_number_integer() holds for signed and unsigned storage alike. The unsigned test has
        // to come first: a stored -1 read as uint64 would look like 18446744073709551615 and be
        // refused. Without the range check, 9223372036854775808 would wrap to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            wrongType(name, "an integer in range");
        return value.get<std::int64_t>();
    }
    // A float is accepted when it is whole and in range: 3.0 reads as 3, while 3.5 falls through
    // to the error.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // ±2^63 are exactly representable; anything at or beyond them does not fit. -2^63 itself
        // is refused too: an integer literal below the range arrives rounded to exactly -2^63, and
        // the literal -9223372036854775808 arrives as an integer, not here.
        if (std::isfinite(d) && std::trunc(d) == d && d > -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    wrongType(name, "an integer");
}

// True only for numbers that integer() refuses because of their size. A value such as 2.5 or a
// string gives false, so the record coder still reports it as a wrong type instead of treating the
// field as absent.
bool StrictJSON::outsideIntegerRange(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
    if (!value.is_number_float()) return false;
    // -2^63 as a float is a literal below the range rounded to the edge; the edge itself
    // arrives as an integer.
    const double d = value.get<double>();
    return !std::isfinite(d) || d <= -9223372036854775808.0 || d >= 9223372036854775808.0;
}

double StrictJSON::number(const nlohmann::json& value, std::string_view name) {
    // Integers count as numbers too, so 3 reads as 3.0; beyond 2^53 they may be rounded, as
    // 9007199254740993 is to 9007199254740992.
    if (!value.is_number()) wrongType(name, "a number");
    return value.get<double>();
}

bool StrictJSON::boolean(const nlohmann::json& value, std::string_view name) {
    // Nothing is coerced: 1, 0 and "true" are refused.
    if (!value.is_boolean()) wrongType(name, "true or false");
    return value.get<bool>();
}

std::string StrictJSON::string(const nlohmann::json& value, std::string_view name) {
    if (!value.is_string()) wrongType(name, "a string");
    return value.get<std::string>();
}

// The returned reference points into the given object, so it must not outlive that tree.
const nlohmann::json& StrictJSON::member(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* found = optionalMember(object, name);
    if (!found) throw SupportError(SupportError::Kind::json, fmt::format("'{}' is missing", name));
    return *found;
}

// Returns a pointer into the object, or nullptr when the key is absent or null. A value that is
// not an object throws even here, so the optional readers can fail on it too.
const nlohmann::json* StrictJSON::optionalMember(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) throw SupportError(SupportError::Kind::json, "expected a JSON object");
    auto it = object.find(name);
    // The end test must come first, because the end iterator cannot be dereferenced.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// In this and the following readers the name serves both as the key to look up and as the label in
// the error message.
std::int64_t StrictJSON::requiredInteger(const nlohmann::json& object, std::string_view name) {
    return integer(member(object, name), name);
}
double StrictJSON::requiredNumber(const nlohmann::json& object, std::string_view name) {
    return number(member(object, name), name);
}
bool StrictJSON::requiredBoolean(const nlohmann::json& object, std::string_view name) {
    return boolean(member(object, name), name);
}
std::string StrictJSON::requiredString(const nlohmann::json& object, std::string_view name) {
    return string(member(object, name), name);
}

// Only an absent or null member gives nullopt; one that is present with the wrong type or out of
// range still throws.
std::optional<std::int64_t> StrictJSON::optionalInteger(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = optionalMember(object, name);
    if (!value) return std::nullopt;
    return integer(*value, name);
}
std::optional<double> StrictJSON::optionalNumber(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = optionalMember(object, name);
    if (!value) return std::nullopt;
    return number(*value, name);
}
std::optional<bool> StrictJSON::optionalBoolean(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = optionalMember(object, name);
    if (!value) return std::nullopt;
    return boolean(*value, name);
}
// A present but empty string comes back as an engaged optional, distinct from null.
std::optional<std::string> StrictJSON::optionalString(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = optionalMember(object, name);
    if (!value) return std::nullopt;
    return string(*value, name);
}

} // namespace Support
