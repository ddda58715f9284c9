#pragma once

#include "platform/foundation/AnswerDecoding.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/coding/RecordHash.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The platform's records in both directions, with platformCoding: fields named by their wire
/// keys, unknown keys ignored, a required field failing when its key is missing or null, every
/// other field taking its default. Keys are written in the order of each record's field list.
/// Decoding throws Support::CodingError (decodeAnswer words it for the user); pure: any thread.
struct KeloWire {
    static constexpr const Support::CodingOptions& options = platformCoding;

    template <typename T> static T decode(const nlohmann::json& json) {
        return Support::RecordCoder::read<T>(json, options);
    }
    template <typename T> static T decode(std::string_view text) { return decode<T>(nlohmann::json::parse(text)); }
    template <typename T> static nlohmann::ordered_json encode(const T& value) {
        return Support::RecordCoder::write<nlohmann::ordered_json>(value, options);
    }

    /// For a record that adds a step of its own to its coding (a default taken from another
    /// field, an alternate key, a tolerant field): its listed fields read and written as the
    /// coder does for any record.
    template <Support::CodedRecord R> static R readFields(const nlohmann::json& json, const Support::CodingPath& at) {
        Support::CodingPath path = at;
        return Support::RecordCoderDetail::readRecord<R>(json, path, options);
    }
    template <Support::CodedRecord R> static nlohmann::ordered_json writeFields(const R& record) {
        return Support::RecordCoderDetail::writeRecord<nlohmann::ordered_json>(record, options);
    }

    /// True when `object` is an object without `key` or with null under it.
    static bool isAbsent(const nlohmann::json& object, std::string_view key) {
        if (!object.is_object()) return true;
        const auto found = object.find(key);
        return found == object.end() || found->is_null();
    }

    /// The string under the first of `keys` that is present and not null; "" when none is.
    /// Throws CodingError (not String) when that value is not a string.
    static std::string firstString(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                                   const Support::CodingPath& at) {
        for (std::string_view key : keys) {
            if (isAbsent(object, key)) continue;
            Support::CodingPath path = at;
            path.push(std::string(key));
            return Support::RecordCoder::read<std::string>(object.at(std::string(key)), path, options);
        }
        return {};
    }

    /// `object` with the value of `alternate` under `key` when `key` is missing or null and
    /// `alternate` is not: the older spelling of a key read only when the current one is absent.
    static nlohmann::json withAlternateKey(const nlohmann::json& object, const std::string& key,
                                           const std::string& alternate) {
        if (!isAbsent(object, key) || isAbsent(object, alternate)) return object;
        nlohmann::json copy = object;
        copy[key] = object[alternate];
        return copy;
    }

    /// The `T` under `key` of `object`, read tolerantly: nullopt when the key is missing or null
    /// or when its value cannot be read as a `T`.
    template <typename T>
    static std::optional<T> tolerant(const nlohmann::json& object, const std::string& key,
                                     const Support::CodingPath& at) {
        if (isAbsent(object, key)) return std::nullopt;
        Support::CodingPath path = at;
        path.push(key);
        try {
            return Support::RecordCoder::read<T>(object[key], path, options);
        } catch (const Support::CodingError&) {
            return std::nullopt;
        }
    }
};

/// Shorthand for a field that takes its member's default when missing or null.
inline constexpr Support::Presence byDefault = Support::Presence::defaulted;

/// A list that never fails the record holding it: when its value is not an array or any one
/// element does not decode, the whole list reads as empty and nothing is reported.
template <typename T> struct LenientList : std::vector<T> {
    using std::vector<T>::vector;
    LenientList() = default;
    LenientList(std::vector<T> items) : std::vector<T>(std::move(items)) {}
};

} // namespace KeloAPIKit

template <typename T> struct Support::ValueCoding<KeloAPIKit::LenientList<T>> {
    static nlohmann::ordered_json write(const KeloAPIKit::LenientList<T>& list) {
        return KeloAPIKit::KeloWire::encode(static_cast<const std::vector<T>&>(list));
    }
    static KeloAPIKit::LenientList<T> read(const nlohmann::json& json, const CodingPath& path) {
        try {
            return RecordCoder::read<std::vector<T>>(json, path, KeloAPIKit::platformCoding);
        } catch (const CodingError&) {
            return {};
        }
    }
};

/// A lenient list hashes as the list it is.
template <typename T> struct std::hash<KeloAPIKit::LenientList<T>> {
    std::size_t operator()(const KeloAPIKit::LenientList<T>& list) const {
        return Support::Hasher().add(static_cast<const std::vector<T>&>(list)).value();
    }
};
