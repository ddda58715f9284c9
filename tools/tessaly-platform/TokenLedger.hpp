#pragma once

#include "platform/foundation/CredentialStore.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace TessalyPlatform {

/// The credential store the served in-memory back end signs in to: every pair its auth service
/// mints is saved here and kept, so the server can tell the bearer tokens it handed out from any
/// other. load() answers the newest pair, which opens the in-memory services' gate from the first
/// sign-in on; clear() forgets the newest pair only, since a pair once handed out stays valid
/// until it expires. Any thread.
class TokenLedger final : public KeloAPIKit::CredentialStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit TokenLedger(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

    std::optional<KeloAPIKit::KeloTokens> load() override;
    void save(const KeloAPIKit::KeloTokens& tokens) override;
    void clear() override;

    /// True when `accessToken` was handed out and its expiry (whole seconds) lies after now.
    bool admits(std::string_view accessToken) const;
    /// True when `refreshToken` belongs to a pair handed out; refresh tokens do not expire here.
    bool knowsRefreshToken(std::string_view refreshToken) const;

private:
    Clock now_;
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t, std::less<>> accessExpiry_;
    std::set<std::string, std::less<>> refreshTokens_;
    std::optional<KeloAPIKit::KeloTokens> newest_;
};

} // namespace TessalyPlatform
