#pragma once

#include "support/coding/Field.hpp"

#include <concepts>
#include <string_view>

namespace PTSLKit {

/// One field of a command body record: a Support::Field named as the member (camelCase; its
/// wire key is the snake_case form). `emptyWhenAbsent` makes a missing or null list read as
/// empty instead of failing.
template <typename Record, typename Value> struct PTSLField : Support::Field<Record, Value> {
    constexpr PTSLField(std::string_view name, Value Record::*member, bool emptyWhenAbsent = false)
        : Support::Field<Record, Value>{
              name, member, emptyWhenAbsent ? Support::Presence::defaulted : Support::Presence::required} {}
};

template <typename Record, typename Value>
PTSLField(std::string_view, Value Record::*) -> PTSLField<Record, Value>;
template <typename Record, typename Value>
PTSLField(std::string_view, Value Record::*, bool) -> PTSLField<Record, Value>;

/// A record of command bodies: a plain struct whose static `fields()` lists its PTSLFields.
/// Both directions of its JSON coding come from that list (PTSLJSON). A field value with a
/// coding of its own is a Support::SelfCoded type; the keys of an object its `fromJSON` is
/// given are already in camelCase, and it throws PTSLJSONError.
template <typename R>
concept PTSLRecord = Support::CodedRecord<R>;

/// A request record: its command, whether it has a body at all, and its reply record.
template <typename R>
concept PTSLRequestBody = PTSLRecord<R> && PTSLRecord<typename R::Response> && requires {
    {R::command};
    { R::hasBody } -> std::convertible_to<bool>;
};

} // namespace PTSLKit
