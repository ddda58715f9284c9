#include "tools/tessaly-platform/TokenLedger.hpp"

namespace TessalyPlatform {

std::optional<KeloAPIKit::KeloTokens> TokenLedger::load() {
    std::scoped_lock lock(mutex_);
    return newest_;
}

void TokenLedger::save(const KeloAPIKit::KeloTokens& tokens) {
    std::scoped_lock lock(mutex_);
    accessExpiry_[tokens.accessToken] = tokens.expiresAt;
    refreshTokens_.insert(tokens.refreshToken);
    newest_ = tokens;
}

void TokenLedger::clear() {
    std::scoped_lock lock(mutex_);
    newest_.reset();
}

bool TokenLedger::admits(std::string_view accessToken) const {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    std::scoped_lock lock(mutex_);
    const auto found = accessExpiry_.find(accessToken);
    return found != accessExpiry_.end() && found->second > now;
}

bool TokenLedger::knowsRefreshToken(std::string_view refreshToken) const {
    std::scoped_lock lock(mutex_);
    return refreshTokens_.contains(refreshToken);
}

} // namespace TessalyPlatform
