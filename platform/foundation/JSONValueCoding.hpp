#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "support/coding/ValueCoding.hpp"

#include <nlohmann/json.hpp>

/// Free-form JSON of the platform (overrides, cadence, RPC results) inside records: passed
/// through as a JSONValue. Reading never fails on a JSON value.
template <> struct Support::ValueCoding<KeloAPIKit::JSONValue> {
    static nlohmann::json write(const KeloAPIKit::JSONValue& value) { return nlohmann::json::parse(value.encoded()); }
    static KeloAPIKit::JSONValue read(const nlohmann::json& json, const CodingPath&) {
        return KeloAPIKit::JSONValue::parse(json.dump());
    }
};
