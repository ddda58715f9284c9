#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// The signed-in user's token pair. Its JSON form is {"access_token": String,
/// "refresh_token": String, "expires_at": Int}; other keys are ignored on reading. The stored
/// form (encoded, decode) adds "origin": String when the pair has one.
struct KeloTokens {
    std::string accessToken;
    std::string refreshToken;
    /// Expiry of the access token, whole seconds since 1970-01-01 00:00 UTC.
    std::int64_t expiresAt = 0;
    /// The server that issued the pair (URL::origin of its API base), which alone may receive
    /// it. Kept with the stored pair, never part of the platform's answers; nullopt for a pair
    /// stored before origins were kept, or by another program.
    std::optional<std::string> origin = std::nullopt;

    bool operator==(const KeloTokens&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"access_token", &KeloTokens::accessToken},
                          Support::Field{"refresh_token", &KeloTokens::refreshToken},
                          Support::Field{"expires_at", &KeloTokens::expiresAt}};
    }

    /// True when at most `leewaySeconds` remain before the expiry at `now`.
    bool isExpiring(double leewaySeconds, std::chrono::system_clock::time_point now) const;

    /// The stored form: decodeAnswer<KeloTokens>, throwing KeloError::decoding naming what is
    /// missing or of the wrong type (a string expiry, one with a fraction), and the origin when
    /// "origin" holds a text.
    static KeloTokens decode(std::string_view json);
    /// Compact JSON with the three keys in this order, then "origin" when there is one. Throws
    /// KeloError::transport when a text is not UTF-8.
    std::string encoded() const;
};

} // namespace KeloAPIKit

// Coded once, in KeloTokens.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloTokens>;
