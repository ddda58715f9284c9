#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// The signed-in user's token pair. Its JSON form is {"access_token": String,
/// "refresh_token": String, "expires_at": Int}; other keys are ignored on reading.
struct KeloTokens {
    std::string accessToken;
    std::string refreshToken;
    /// Expiry of the access token, whole seconds since 1970-01-01 00:00 UTC.
    std::int64_t expiresAt = 0;

    bool operator==(const KeloTokens&) const = default;

    /// True when at most `leewaySeconds` remain before the expiry at `now`.
    bool isExpiring(double leewaySeconds, std::chrono::system_clock::time_point now) const;

    /// Throws KeloError::decoding with the path of what is missing or of the wrong type.
    static KeloTokens decode(std::string_view json);
    /// Compact JSON with the three keys.
    std::string encoded() const;
};

} // namespace KeloAPIKit
