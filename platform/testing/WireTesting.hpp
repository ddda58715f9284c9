#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/testing/RunCommand.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

namespace KeloAPIKitTest {

/// The keys of the JSON object `json` in the order they were written, as `jq -c
/// keys_unsorted` reads them from its text: `["id","name"]`.
inline std::string jqKeys(const nlohmann::ordered_json& json) {
    std::string keys = runCommand("jq -c keys_unsorted", json.dump()).output;
    if (!keys.empty() && keys.back() == '\n') keys.pop_back();
    return keys;
}

/// The platform's decoding text for reading `json` as a `T`; "decoded" when it reads.
template <typename T> std::string decodingFailure(const nlohmann::json& json) {
    try {
        (void)KeloAPIKit::KeloWire::decode<T>(json);
        return "decoded";
    } catch (const Support::CodingError& error) {
        return KeloAPIKit::describeDecodingError(error);
    }
}

/// `base` with the members of `extra` set over it.
inline nlohmann::json merged(nlohmann::json base, const nlohmann::json& extra) {
    base.update(extra);
    return base;
}

/// Whether `value` works as a hashed key: a copy hashes alike and falls on it in a set, and
/// `other` (unequal to it) hashes apart and stays a key of its own.
template <typename T> bool hashesAsAKey(const T& value, const T& other) {
    const T copy = value;
    const std::hash<T> hash;
    return hash(copy) == hash(value) && hash(other) != hash(value) &&
           std::unordered_set<T>{value, copy, other}.size() == 2;
}

/// `value` encoded, then decoded again.
template <typename T> T roundTrip(const T& value) {
    return KeloAPIKit::KeloWire::decode<T>(nlohmann::json::parse(KeloAPIKit::KeloWire::encode(value).dump()));
}

} // namespace KeloAPIKitTest
