#pragma once

#include <string_view>

namespace Support {

/// What reading does when a non-optional field's key is absent or null. A std::optional
/// member is always optional: absent or null reads as empty, and an empty one is not written.
enum class Presence {
    required,  ///< fails when strict; takes the member's default when lenient
    defaulted, ///< takes the member's default (the record's default member initialiser)
};

/// One field of a record: its name (camelCase, as the member; the key is this name in the
/// chosen KeyStyle), the member it lives in, and its presence.
template <typename Record, typename Value> struct Field {
    std::string_view name;
    Value Record::*member;
    Presence presence = Presence::required;
};

template <typename Record, typename Value> Field(std::string_view, Value Record::*) -> Field<Record, Value>;
template <typename Record, typename Value>
Field(std::string_view, Value Record::*, Presence) -> Field<Record, Value>;

/// A record: a default-constructible struct whose static `fields()` returns a std::tuple of its
/// Fields (each field listed once). Both directions of its coding come from that list.
template <typename R>
concept CodedRecord = requires { R::fields(); };

} // namespace Support
