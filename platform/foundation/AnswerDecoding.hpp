#pragma once

#include "platform/foundation/EmptyResponse.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

namespace KeloAPIKit {

/// How the platform's records are coded: their fields spell the wire names themselves (no key
/// conversion), and a missing or null required key fails. An integer beyond 64 bits is no value
/// the platform could mean; one such field reads as absent rather than failing the whole reply.
inline constexpr Support::CodingOptions platformCoding{Support::KeyStyle::asWritten, Support::Leniency::strict,
                                                       Support::UnknownKeys::ignore,
                                                       Support::IntegersOutOfRange::absent};

/// The text of KeloError::decoding for a record that did not decode: "missing items.[2].id",
/// "expires_at is null, expected Int", "name is not String", " is not Dictionary" at the root.
std::string describeDecodingError(const Support::CodingError& failure);

/// `body` as JSON for the answer decoder; throws KeloError::decoding with the JSON reader's
/// own words when it is not JSON (an empty body included).
nlohmann::json parseAnswer(std::string_view body);

/// The client's decoding step: the body of a successful answer as a `T`. An empty body is an
/// EmptyResponse without decoding; every other body must be JSON that decodes as `T`. Throws
/// KeloError::decoding; any other error thrown by a record's own coding passes through.
/// Pure: any thread.
template <typename T> T decodeAnswer(std::string_view body) {
    if constexpr (std::is_same_v<T, EmptyResponse>)
        if (body.empty()) return EmptyResponse{};
    const nlohmann::json json = parseAnswer(body);
    try {
        return Support::RecordCoder::read<T>(json, platformCoding);
    } catch (const Support::CodingError& failure) {
        throw KeloError::decoding(describeDecodingError(failure));
    }
}

} // namespace KeloAPIKit
