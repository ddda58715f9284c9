/*
 * Converts between JSON text and the kit's own value type, and gives that type its typed reads,
 * equality and hash. Parsing goes from text through nlohmann's DOM to JSONValue and encoding takes
 * the same way back, both recursing into nested elements. Numbers are held as doubles, which
 * decides what survives a round trip. Failures of the JSON layers leave as KeloError: decoding
 * when reading, transport when writing.
 */
#include "platform/foundation/JSONValue.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace KeloAPIKit {
namespace {

// Below this magnitude a double holds each integer exactly.
constexpr double twoTo53 = 9007199254740992.0;
// The first double past the int64 range; its negative is still inside.
constexpr double twoTo63 = 9223372036854775808.0;

JSONValue fromJSON(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return nullptr;
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        // Integers beyond 2^53 are rounded here: 9007199254740993 becomes 9007199254740992.
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        JSONValue::Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(fromJSON(element));
        return elements;
    }
    case nlohmann::json::value_t::object: {
        JSONValue::Object members;
        for (const auto& [key, value] : json.items())
            members.insert_or_assign(key, fromJSON(value));
        return members;
    }
    default:
        throw KeloError::decoding("not JSON");
    }
}

nlohmann::json toJSON(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null:
        return nullptr;
    case JSONValue::Kind::boolean:
        return *value.boolValue();
    case JSONValue::Kind::number: {
        const double number = *value.numberValue();
        if (!std::isfinite(number))
            throw KeloError::transport("a number that is not finite cannot be written as JSON");
        // Whole numbers go out in integer form, so 3.0 is written as 3 and not 3.0; 3.5 and
        // magnitudes from 2^53 up stay doubles.
        if (std::trunc(number) == number && std::fabs(number) < twoTo53)
            return static_cast<std::int64_t>(number); // exact: the magnitude is below 2^53
        return number;
    }
    case JSONValue::Kind::string:
        return *value.stringValue();
    case JSONValue::Kind::array: {
        auto array = nlohmann::json::array();
        for (const auto& element : *value.arrayValue())
            array.push_back(toJSON(element));
        return array;
    }
    case JSONValue::Kind::object: {
        auto object = nlohmann::json::object();
        for (const auto& [key, member] : *value.objectValue())
            object[key] = toJSON(member);
        return object;
    }
    }
    return nullptr;
}

// Mixes `value` into `seed` so that the order of calls matters: [1,2] and [2,1] take different
// paths through hash().
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object object;
    // emplace() leaves the first value in place and reports a repeated key, which is thrown as a
    // caller's mistake instead of dropping one of the two values.
    for (const auto& [key, value] : members)
        if (!object.emplace(key, value).second) throw std::invalid_argument("repeated JSON object key '" + key + "'");
    return object;
}

JSONValue JSONValue::stringArray(const std::vector<std::string>& texts) {
    Array elements(texts.begin(), texts.end());
    return elements;
}

JSONValue JSONValue::parse(std::string_view bytes) {
    try {
        return fromJSON(Support::StrictJSON::parse(bytes));
    } catch (const Support::SupportError& error) {
        throw KeloError::decoding(error.description());
    }
}

std::string JSONValue::encoded() const {
    const nlohmann::json json = toJSON(*this);
    try {
        // dump() throws on text that is not valid UTF-8; numbers that are not finite were already
        // refused by toJSON().
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        throw KeloError::transport(error.what());
    }
}

// nullptr means no such key or not an object at all; a member holding JSON null gives a pointer to
// that null. The pointer is into this value and lasts only as long as the member does.
const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* members = objectValue();
    if (!members) return nullptr;
    const auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const bool* flag = std::get_if<bool>(&value_)) return *flag;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
    if (const double* number = std::get_if<double>(&value_)) return *number;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    const double* number = std::get_if<double>(&value_);
    if (!number) return std::nullopt;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double whole = std::trunc(*number);
    // -2^63 is in range and exact; 2^63 is not. NaN fails both comparisons.
    if (!(whole >= -twoTo63 && whole < twoTo63)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

bool JSONValue::operator==(const JSONValue& other) const {
    return value_ == other.value_;
}

// Equal values must hash equal, so each case below follows what operator== compares. Starting from
// the variant's index sets the kinds apart, such as an empty array and an empty object.
std::size_t JSONValue::hash() const {
    std::size_t seed = value_.index();
    switch (kind()) {
    case Kind::null:
        break;
    case Kind::boolean:
        combine(seed, *boolValue() ? 1 : 0);
        break;
    case Kind::number: {
        const double number = *numberValue();
        // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0.
        combine(seed, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(number == 0.0 ? 0.0 : number)));
        break;
    }
    case Kind::string:
        combine(seed, std::hash<std::string>{}(*stringValue()));
        break;
    case Kind::array:
        combine(seed, arrayValue()->size());
        for (const auto& element : *arrayValue())
            combine(seed, element.hash());
        break;
    case Kind::object: {
        // A sum of per-member hashes does not depend on the order members are visited in.
        std::size_t members = 0;
        for (const auto& [key, value] : *objectValue()) {
            std::size_t member = std::hash<std::string>{}(key);
            // Key and value are mixed before the sum, so {"a":1,"b":2} and {"a":2,"b":1} do not
            // simply add up the same parts.
            combine(member, value.hash());
            members += member;
        }
        combine(seed, objectValue()->size());
        combine(seed, members);
        break;
    }
    }
    return seed;
}

} // namespace KeloAPIKit
