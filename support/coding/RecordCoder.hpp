#pragma once

// The one JSON coder of records. A record lists its fields once; writing and reading both come
// from that list:
//
//     struct Track {
//         std::string name;
//         std::int64_t index = 0;
//         std::vector<std::string> tags;           // defaulted: absent reads as empty
//         std::optional<double> gainDB;            // optional: absent reads as nullopt
//         static constexpr auto fields() {
//             return std::tuple{Support::Field{"name", &Track::name},
//                               Support::Field{"index", &Track::index},
//                               Support::Field{"tags", &Track::tags, Support::Presence::defaulted},
//                               Support::Field{"gainDB", &Track::gainDB}};
//         }
//     };
//
//     const Support::CodingOptions wire{Support::KeyStyle::snakeCase};
//     nlohmann::json json = Support::RecordCoder::write(track, wire);          // {"gain_db":…,…}
//     auto pinned = Support::RecordCoder::write<nlohmann::ordered_json>(track); // keys in field order
//     Track back = Support::RecordCoder::read<Track>(json, wire);   // throws Support::CodingError
//
// A record whose keys are read in another order than they are written (so that the first failing
// key in reading order is the one named) lists its fields a second time, in that order, in a
// static `readOrder()`; writing, equality and hashing keep to `fields()`.
//
// Values: std::string, bool, std::int64_t (exact, never through a double), double,
// std::vector<T>, std::map<std::string, T>, records, and types with a ValueCoding
// specialisation or a coding of their own (SelfCoded).

#include "support/coding/CodingError.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/KeyStyle.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/coding/ValueCoding.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Support {

enum class Leniency {
    strict,  ///< an absent or null required key fails
    lenient, ///< every absent or null key takes the member's default
};

enum class UnknownKeys {
    ignore, ///< keys that no field has are skipped
    refuse, ///< a key that no field has fails (data the program ships itself)
};

/// What an integer field holding a JSON number outside the int64 range (1e30,
/// 18446744073709551616) reads as. An element of a list or map has no absent state, so there
/// such a number fails the read either way, like any other non-integer.
enum class IntegersOutOfRange {
    refuse, ///< the field fails as a wrong type ("total is not Int")
    absent, ///< the field reads as if its key were missing: nullopt, its default, or "missing total"
};

struct CodingOptions {
    KeyStyle keys = KeyStyle::asWritten;
    Leniency leniency = Leniency::strict;
    UnknownKeys unknownKeys = UnknownKeys::ignore;
    IntegersOutOfRange outOfRange = IntegersOutOfRange::refuse;
};

/// Writes and reads values as nlohmann-json. Pure: any thread. Reading throws CodingError with
/// the path of the value at fault; what a ValueCoding or SelfCoded reader throws passes through.
/// Writing never fails by itself (text that is not UTF-8 fails later, when the tree is dumped).
struct RecordCoder {
    /// `value` as a JSON tree. With nlohmann::json the keys come out sorted; with
    /// nlohmann::ordered_json a record's keys come out in field order.
    template <typename Json = nlohmann::json, typename T>
    static Json write(const T& value, const CodingOptions& options = {});

    /// A `T` from `json`.
    template <typename T> static T read(const nlohmann::json& json, const CodingOptions& options = {});
    /// A `T` from `json`, which sits at `at`: for a SelfCoded or ValueCoding reader that reads
    /// values nested in its own, so their errors carry the whole path.
    template <typename T>
    static T read(const nlohmann::json& json, const CodingPath& at, const CodingOptions& options = {});
};

namespace RecordCoderDetail {

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsMap : std::false_type {};
template <typename T> struct IsMap<std::map<std::string, T>> : std::true_type {};

std::int64_t readInteger(const nlohmann::json& json, const CodingPath& path);
[[noreturn]] void wrongType(const CodingPath& path, CodingError::Expected expected);
// Throws unknownKey for the first key of `object` (in the tree's order) that is not `known`.
void refuseUnknownKeys(const nlohmann::json& object, CodingPath& path, const std::vector<std::string>& known);

// Leaves one step of the path when reading it ends, by return or by throw.
class Step {
public:
    Step(CodingPath& path, std::string key) : path_(path) { path_.push(std::move(key)); }
    Step(CodingPath& path, std::size_t index) : path_(path) { path_.push(index); }
    ~Step() { path_.pop(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    CodingPath& path_;
};

template <typename T> constexpr CodingError::Expected expectedOf() {
    using E = CodingError::Expected;
    if constexpr (ValueCoded<T> || SelfCoded<T>) return E::value;
    else if constexpr (std::is_same_v<T, std::string>) return E::string;
    else if constexpr (std::is_same_v<T, bool>) return E::boolean;
    else if constexpr (std::is_same_v<T, std::int64_t>) return E::integer;
    else if constexpr (std::is_same_v<T, double>) return E::number;
    else if constexpr (IsVector<T>::value) return E::array;
    else if constexpr (IsMap<T>::value || CodedRecord<T>) return E::object;
    else return E::value;
}

template <typename Json, typename T> Json writeValue(const T& value, const CodingOptions& options);
template <typename T> T readValue(const nlohmann::json& json, CodingPath& path, const CodingOptions& options);

template <typename Json, CodedRecord R> Json writeRecord(const R& record, const CodingOptions& options) {
    Json object = Json::object();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const auto& value = record.*(field.member);
                    using Value = std::remove_cvref_t<decltype(value)>;
                    if constexpr (IsOptional<Value>::value) {
                        if (value) object[styledKey(field.name, options.keys)] = writeValue<Json>(*value, options);
                    } else {
                        object[styledKey(field.name, options.keys)] = writeValue<Json>(value, options);
                    }
                }(),
                ...);
        },
        R::fields());
    return object;
}

// The fields in the order they are read: `readOrder()` when the record has one.
template <CodedRecord R> constexpr auto readingFields() {
    if constexpr (requires { R::readOrder(); }) {
        static_assert(std::tuple_size_v<decltype(R::readOrder())> == std::tuple_size_v<decltype(R::fields())>,
                      "readOrder() lists every field of fields() once");
        return R::readOrder();
    } else {
        return R::fields();
    }
}

template <CodedRecord R> R readRecord(const nlohmann::json& json, CodingPath& path, const CodingOptions& options) {
    R record{};
    // A record without fields does not look at the JSON at all.
    if constexpr (std::tuple_size_v<decltype(R::fields())> > 0) {
        if (!json.is_object()) wrongType(path, CodingError::Expected::object);
        std::apply(
            [&](const auto&... field) {
                (
                    [&] {
                        auto& value = record.*(field.member);
                        using Value = std::remove_cvref_t<decltype(value)>;
                        const std::string key = styledKey(field.name, options.keys);
                        const Step step(path, key);
                        const auto found = json.find(key);
                        bool absent = found == json.end() || found->is_null();
                        if constexpr (std::is_same_v<Value, std::int64_t> ||
                                      std::is_same_v<Value, std::optional<std::int64_t>>)
                            absent = absent || (options.outOfRange == IntegersOutOfRange::absent &&
                                                StrictJSON::outsideIntegerRange(*found));
                        if (absent) {
                            if constexpr (IsOptional<Value>::value) {
                                value.reset();
                            } else if (field.presence == Presence::required &&
                                       options.leniency == Leniency::strict) {
                                throw CodingError(found != json.end() && found->is_null() ? CodingError::Kind::null
                                                                                           : CodingError::Kind::missing,
                                                  path, expectedOf<Value>());
                            }
                            return;
                        }
                        if constexpr (IsOptional<Value>::value)
                            value = readValue<typename Value::value_type>(*found, path, options);
                        else
                            value = readValue<Value>(*found, path, options);
                    }(),
                    ...);
            },
            readingFields<R>());
        if (options.unknownKeys == UnknownKeys::refuse) {
            const std::vector<std::string> known = std::apply(
                [&](const auto&... field) {
                    return std::vector<std::string>{styledKey(field.name, options.keys)...};
                },
                readingFields<R>());
            refuseUnknownKeys(json, path, known);
        }
    }
    return record;
}

template <typename Json, typename T> Json writeValue(const T& value, const CodingOptions& options) {
    if constexpr (ValueCoded<T>) {
        return Json(ValueCoding<T>::write(value));
    } else if constexpr (SelfCoded<T>) {
        return Json(value.toJSON());
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
        return Json(value);
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(writeValue<Json>(element, options));
        return array;
    } else if constexpr (IsMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[key] = writeValue<Json>(element, options);
        return object;
    } else {
        static_assert(CodedRecord<T>, "a record holds texts, truth values, int64 integers, doubles, lists, "
                                      "maps by text, records and values with a coding of their own");
        if constexpr (std::is_same_v<Json, nlohmann::ordered_json>)
            return RecordCoding<T>::writeOrdered(value, options);
        else
            return RecordCoding<T>::write(value, options);
    }
}

template <typename T> T readValue(const nlohmann::json& json, CodingPath& path, const CodingOptions& options) {
    using E = CodingError::Expected;
    if constexpr (ValueCoded<T>) {
        return ValueCoding<T>::read(json, path);
    } else if constexpr (SelfCoded<T>) {
        return T::fromJSON(json, path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) wrongType(path, E::string);
        return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) wrongType(path, E::boolean);
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return readInteger(json, path);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!json.is_number()) wrongType(path, E::number);
        return json.get<double>();
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array()) wrongType(path, E::array);
        T list;
        list.reserve(json.size());
        std::size_t index = 0;
        for (const auto& element : json) {
            const Step step(path, index++);
            list.push_back(readValue<typename T::value_type>(element, path, options));
        }
        return list;
    } else if constexpr (IsMap<T>::value) {
        if (!json.is_object()) wrongType(path, E::object);
        T map;
        for (const auto& [key, element] : json.items()) {
            const Step step(path, key);
            map.emplace(key, readValue<typename T::mapped_type>(element, path, options));
        }
        return map;
    } else {
        static_assert(CodedRecord<T>, "a record holds texts, truth values, int64 integers, doubles, lists, "
                                      "maps by text, records and values with a coding of their own");
        return RecordCoding<T>::read(json, path, options);
    }
}

} // namespace RecordCoderDetail

template <CodedRecord R>
R RecordCoding<R>::read(const nlohmann::json& json, CodingPath& path, const CodingOptions& options) {
    return RecordCoderDetail::readRecord<R>(json, path, options);
}

template <CodedRecord R>
nlohmann::json RecordCoding<R>::write(const R& record, const CodingOptions& options) {
    return RecordCoderDetail::writeRecord<nlohmann::json>(record, options);
}

template <CodedRecord R>
nlohmann::ordered_json RecordCoding<R>::writeOrdered(const R& record, const CodingOptions& options) {
    return RecordCoderDetail::writeRecord<nlohmann::ordered_json>(record, options);
}

template <typename Json, typename T> Json RecordCoder::write(const T& value, const CodingOptions& options) {
    return RecordCoderDetail::writeValue<Json>(value, options);
}

template <typename T> T RecordCoder::read(const nlohmann::json& json, const CodingOptions& options) {
    CodingPath path;
    return RecordCoderDetail::readValue<T>(json, path, options);
}

template <typename T>
T RecordCoder::read(const nlohmann::json& json, const CodingPath& at, const CodingOptions& options) {
    CodingPath path = at;
    return RecordCoderDetail::readValue<T>(json, path, options);
}

} // namespace Support
