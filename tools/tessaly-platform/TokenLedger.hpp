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

/// The credential store the served in-memory back end signs in to, and the register of the
/// tokens the server hands out. The in-memory auth service mints its pairs from a counter, so
/// one pair tells the next; the server hands out a pair of random tokens in its place
/// (handOut) and admits only those. load() answers the newest minted pair, which opens the
/// in-memory services' gate from the first sign-in on; clear() forgets that pair only, since a
/// pair once handed out stays valid until it expires. Any thread.
class TokenLedger final : public KeloAPIKit::CredentialStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit TokenLedger(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

    std::optional<KeloAPIKit::KeloTokens> load() override;
    void save(const KeloAPIKit::KeloTokens& tokens) override;
    void clear() override;

    /// A pair of new random tokens ("mem-access-" and "mem-refresh-" before 64 hexadecimal
    /// digits) with the expiry of `minted`, remembered as handed out.
    KeloAPIKit::KeloTokens handOut(const KeloAPIKit::KeloTokens& minted);
    /// True when `accessToken` was handed out and its expiry (whole seconds) lies after now.
    bool admits(std::string_view accessToken) const;
    /// Takes `refreshToken` out of use, so that a pair is traded once: true when it was handed
    /// out and not traded before. Refresh tokens do not expire here.
    bool retire(std::string_view refreshToken);

private:
    Clock now_;
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t, std::less<>> accessExpiry_;
    std::set<std::string, std::less<>> refreshTokens_;
    std::optional<KeloAPIKit::KeloTokens> newest_;
};

} // namespace TessalyPlatform
