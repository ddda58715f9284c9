#pragma once

// Reading and writing the platform's records as a reply from the server would carry them.

#include "support/coding/CodingError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace KeloAPIKitTest {

template <typename T> T decoded(std::string_view json) {
    return Support::RecordCoder::read<T>(nlohmann::json::parse(json));
}

/// The platform's decoding text for why `json` is not a `T` ("docs.[2].title is not String");
/// "decoded" when it is one.
template <typename T> std::string decodeFailure(std::string_view json) {
    try {
        (void)decoded<T>(json);
        return "decoded";
    } catch (const Support::CodingError& error) {
        return error.decodingText();
    }
}

/// `value` written as JSON, keys sorted, so tests compare whole texts.
template <typename T> std::string encoded(const T& value) {
    return Support::RecordCoder::write(value).dump();
}

} // namespace KeloAPIKitTest
