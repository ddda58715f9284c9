#pragma once

// Reading and writing the platform's records as the client reads a server's reply.

#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <string>
#include <string_view>

namespace KeloAPIKitTest {

/// `json` read as the reply of a call that answers with a `T`; throws KeloError.
template <typename T> T decoded(std::string_view json) { return KeloAPIKit::decodeAnswer<T>(json); }

/// The decoding text of the KeloError that reading `json` as a `T` throws ("docs.[2].title is
/// not String"); "decoded" when it reads.
template <typename T> std::string decodeFailure(std::string_view json) {
    try {
        (void)decoded<T>(json);
        return "decoded";
    } catch (const KeloAPIKit::KeloError& error) {
        return error.kind() == KeloAPIKit::KeloErrorKind::decoding ? error.text() : error.description();
    }
}

/// `value` written as JSON, keys sorted, so tests compare whole texts.
template <typename T> std::string encoded(const T& value) {
    return Support::RecordCoder::write(value, KeloAPIKit::platformCoding).dump();
}

} // namespace KeloAPIKitTest
