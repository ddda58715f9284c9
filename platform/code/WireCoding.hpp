#pragma once

#include "platform/foundation/AnswerDecoding.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The platform's wire records on the shared record coder (platformCoding): each field names
/// its wire key exactly as the platform writes it, a missing or null required key fails, a
/// defaulted one takes the member's default, a present value of the wrong JSON type fails, and
/// keys a record does not list are ignored. Records are written with their keys in field order.
struct WireCoding {
    /// A `T` from `json`; throws Support::CodingError with the path of the value at fault.
    template <typename T> static T decode(const nlohmann::json& json) {
        return Support::RecordCoder::read<T>(json, platformCoding);
    }
    /// `value` as JSON, keys in the order of each record's field list.
    template <typename T> static nlohmann::ordered_json encode(const T& value) {
        return Support::RecordCoder::write<nlohmann::ordered_json>(value, platformCoding);
    }

    /// A record by its field list alone, for records whose coding adds a step of its own
    /// (a default taken from another field, a key tried after another).
    template <Support::CodedRecord R> static R readFields(const nlohmann::json& json, const Support::CodingPath& at) {
        Support::CodingPath path = at;
        return Support::RecordCoderDetail::readRecord<R>(json, path, platformCoding);
    }
    template <Support::CodedRecord R> static nlohmann::ordered_json writeFields(const R& record) {
        return Support::RecordCoderDetail::writeRecord<nlohmann::ordered_json>(record, platformCoding);
    }

    /// True when `object` lacks `key` or holds null under it.
    static bool isAbsent(const nlohmann::json& object, std::string_view key);
    /// The string under the first of `keys` that is present and not null; "" when none is.
    /// Throws CodingError (not String) when that value is not a string.
    static std::string firstString(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                                   const Support::CodingPath& at);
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
        return KeloAPIKit::WireCoding::encode(static_cast<const std::vector<T>&>(list));
    }
    static KeloAPIKit::LenientList<T> read(const nlohmann::json& json, const CodingPath& path) {
        try {
            return RecordCoder::read<std::vector<T>>(json, path, KeloAPIKit::platformCoding);
        } catch (const CodingError&) {
            return {};
        }
    }
};
