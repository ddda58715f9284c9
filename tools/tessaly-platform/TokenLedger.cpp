/*
 * Keeps two separate records under one mutex: the newest pair the back end minted, reached through
 * load, save and clear, and the random tokens given to clients, reached through handOut, admits
 * and retire. A saved pair does not thereby become valid for a client; only handOut registers
 * tokens.
 */
#include "tools/tessaly-platform/TokenLedger.hpp"

#include <array>
#include <openssl/rand.h>
#include <stdexcept>

namespace TessalyPlatform {
namespace {

// 256 bits from the system's generator: a token names nothing about any other.
std::string randomToken(std::string_view prefix) {
    std::array<unsigned char, 32> bytes{};
    // Without this check a failed call could leave the zeroed array to become a predictable token.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a token");
    static constexpr char hex[] = "0123456789abcdef";
    std::string token(prefix);
    for (const unsigned char byte : bytes) {
        // Two digits for each byte, high half first: 0xA7 becomes "a7", so 32 bytes give 64
        // digits.
        token.push_back(hex[byte >> 4]);
        token.push_back(hex[byte & 0xF]);
    }
    return token;
}

} // namespace

std::optional<KeloAPIKit::KeloTokens> TokenLedger::load() {
    std::scoped_lock lock(mutex_);
    return newest_;
}

void TokenLedger::save(const KeloAPIKit::KeloTokens& tokens) {
    std::scoped_lock lock(mutex_);
    newest_ = tokens;
}

void TokenLedger::clear() {
    std::scoped_lock lock(mutex_);
    newest_.reset();
}

KeloAPIKit::KeloTokens TokenLedger::handOut(const KeloAPIKit::KeloTokens& minted) {
    // Drawn before the lock is taken, so a failure here leaves both registers untouched. Only the
    // expiry comes from the minted pair.
    KeloAPIKit::KeloTokens pair{randomToken("mem-access-"), randomToken("mem-refresh-"), minted.expiresAt};
    std::scoped_lock lock(mutex_);
    accessExpiry_[pair.accessToken] = pair.expiresAt;
    refreshTokens_.insert(pair.refreshToken);
    return pair;
}

bool TokenLedger::admits(std::string_view accessToken) const {
    // Fractions of a second are dropped: with an expiry of 100, a clock at 99.9 still admits and
    // one at 100.0 does not.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    std::scoped_lock lock(mutex_);
    const auto found = accessExpiry_.find(accessToken);
    return found != accessExpiry_.end() && found->second > now;
}

bool TokenLedger::retire(std::string_view refreshToken) {
    std::scoped_lock lock(mutex_);
    // Lookup and removal share one lock, so of two threads trading the same token only one gets
    // true.
    const auto found = refreshTokens_.find(refreshToken);
    if (found == refreshTokens_.end()) return false;
    refreshTokens_.erase(found);
    return true;
}

} // namespace TessalyPlatform
