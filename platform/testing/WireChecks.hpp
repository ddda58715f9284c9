#pragma once

// Decoding and encoding records as the platform's wire does, and the outside checks of what
// is written.

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "platform/testing/CommandOutput.hpp"
#include "support/coding/CodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace KeloAPIKitTest {

template <typename T> T decoded(std::string_view json) {
    return KeloAPIKit::KeloWire::decode<T>(nlohmann::json::parse(json));
}

/// What the client reports when an answer with the body `json` does not decode as a `T` (the
/// text of KeloError::decoding); "decoded" when it does.
template <typename T> std::string decodeFailure(std::string_view json) {
    try {
        (void)KeloAPIKit::decodeAnswer<T>(json);
        return "decoded";
    } catch (const KeloAPIKit::KeloError& error) {
        EXPECT_EQ(error.kind(), KeloAPIKit::KeloError::Kind::decoding);
        return error.text();
    }
}

/// Compact JSON text of `value`, keys in the order written.
template <typename T> std::string encoded(const T& value) { return KeloAPIKit::KeloWire::encode(value).dump(); }

/// The keys of the JSON object `json` in the order they stand, as jq lists them
/// ('["id","type"]'); "jq failed" when jq cannot read it.
inline std::string keyOrder(const std::string& json) {
    const auto out = commandOutput("printf '%s' " + shellWord(json) + " | jq -c keys_unsorted");
    if (!out) return "jq failed";
    std::string keys = *out;
    while (!keys.empty() && keys.back() == '\n')
        keys.pop_back();
    return keys;
}

/// Encodes `value`, decodes that again and expects the same value.
template <typename T> void expectRoundTrip(const T& value) {
    EXPECT_EQ(decoded<T>(encoded(value)), value) << encoded(value);
}

} // namespace KeloAPIKitTest
