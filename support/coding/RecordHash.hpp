#pragma once

// Hashing of records from the same field list that codes them (RecordCoder), so a hashable
// record states its fields once. A record opts in with `static constexpr bool hashed = true;`
// and then works as a key of std::unordered_set and std::unordered_map.

#include "support/coding/Field.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Support {

template <typename R>
concept HashedRecord = CodedRecord<R> && R::hashed;

/// Feeds values into one hash in order. An optional feeds a presence marker and then its
/// value, a list its length and then its elements, a record its fields in list order, a map its
/// entries in key order; anything else goes through std::hash. Pure: any thread.
class Hasher {
public:
    template <typename T> Hasher& add(const T& value) {
        if constexpr (std::is_same_v<T, std::string>) {
            mix(std::hash<std::string>{}(value));
        } else if constexpr (IsOptionalValue<T>::value) {
            mix(value.has_value() ? 1 : 0);
            if (value) add(*value);
        } else if constexpr (IsListValue<T>::value) {
            mix(value.size());
            for (const auto& element : value)
                add(element);
        } else if constexpr (IsMapValue<T>::value) {
            mix(value.size());
            for (const auto& [key, element] : value)
                add(key).add(element);
        } else if constexpr (CodedRecord<T>) {
            std::apply([&](const auto&... field) { (add(value.*(field.member)), ...); }, T::fields());
        } else {
            mix(std::hash<T>{}(value));
        }
        return *this;
    }

    std::size_t value() const noexcept { return seed_; }

private:
    template <typename T> struct IsOptionalValue : std::false_type {};
    template <typename T> struct IsOptionalValue<std::optional<T>> : std::true_type {};
    template <typename T> struct IsListValue : std::false_type {};
    template <typename T> struct IsListValue<std::vector<T>> : std::true_type {};
    template <typename T> struct IsMapValue : std::false_type {};
    template <typename K, typename V> struct IsMapValue<std::map<K, V>> : std::true_type {};

    void mix(std::size_t h) noexcept { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }

    std::size_t seed_ = 0;
};

} // namespace Support

template <Support::HashedRecord R> struct std::hash<R> {
    std::size_t operator()(const R& record) const { return Support::Hasher().add(record).value(); }
};
