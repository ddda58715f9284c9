#pragma once

#include "PTSLKit/coding/PTSLCodingPath.hpp"

#include <concepts>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>

namespace PTSLKit {

/// One field of a record as the body coder sees it: the field's name as written in the record
/// (camelCase; its wire key is the snake_case form) and the member it lives in.
/// `emptyWhenAbsent` makes a missing or null list read as empty instead of failing.
template <typename Record, typename Value> struct PTSLField {
    std::string_view name;
    Value Record::*member;
    bool emptyWhenAbsent = false;
};

template <typename Record, typename Value>
PTSLField(std::string_view, Value Record::*) -> PTSLField<Record, Value>;
template <typename Record, typename Value>
PTSLField(std::string_view, Value Record::*, bool) -> PTSLField<Record, Value>;

/// A record of command bodies: a plain struct whose static `fields()` lists its PTSLFields.
/// Both directions of its JSON coding come from that list (PTSLJSON).
template <typename R>
concept PTSLRecord = requires {
    R::fields();
};

/// A field value with a coding of its own, for values the body coder does not know (an error
/// type kept as the text received when no case matches, for example). `fromJSON` throws
/// PTSLJSONError; the keys of an object it is given are already in camelCase.
template <typename T>
concept PTSLCustomValue = requires(const T& value, const nlohmann::json& json, const PTSLCodingPath& path) {
    { value.toJSON() } -> std::convertible_to<nlohmann::json>;
    { T::fromJSON(json, path) } -> std::same_as<T>;
};

/// A request record: its command, whether it has a body at all, and its reply record.
template <typename R>
concept PTSLRequestBody = PTSLRecord<R> && PTSLRecord<typename R::Response> && requires {
    {R::command};
    { R::hasBody } -> std::convertible_to<bool>;
};

} // namespace PTSLKit
